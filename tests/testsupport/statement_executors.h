// Executors for tests of code that runs statements: one that counts what
// passes through it, one that fails every statement.
#pragma once

#include "db/database.h"

namespace auralcrate::testsupport {

// Forwards to another executor and counts the statements that pass.
class CountingExecutor final : public db::Executor {
public:
    explicit CountingExecutor(db::Executor& inner) : inner_(inner) {}
    Result<std::int64_t> exec(std::string_view sql, const db::Params& params = {}) override {
        ++statements;
        return inner_.exec(sql, params);
    }
    Result<db::Rows> query(std::string_view sql, const db::Params& params = {}) override {
        ++statements;
        return inner_.query(sql, params);
    }
    Status execScript(std::string_view sql) override {
        ++statements;
        return inner_.execScript(sql);
    }
    std::int64_t lastInsertRowId() override { return inner_.lastInsertRowId(); }

    int statements = 0;

private:
    db::Executor& inner_;
};

// An executor whose every statement fails with "disk I/O error".
class FailingExecutor final : public db::Executor {
public:
    Result<std::int64_t> exec(std::string_view, const db::Params& = {}) override {
        return internal(kMessage);
    }
    Result<db::Rows> query(std::string_view, const db::Params& = {}) override { return internal(kMessage); }
    Status execScript(std::string_view) override { return internal(kMessage); }
    std::int64_t lastInsertRowId() override { return 0; }
    static constexpr const char* kMessage = "disk I/O error";
};

}  // namespace auralcrate::testsupport
