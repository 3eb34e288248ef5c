// Databases for tests of the catalogue helpers: the real schema in memory,
// and executors that count or fail statements.
#pragma once

#include "testsupport/scratch_dir.h"
#include <memory>

#include "db/database.h"

namespace auralcrate::testsupport {

// An in-memory database with the whole schema and foreign keys on.
std::unique_ptr<auralcrate::db::Database> openCatalogueDatabase();

// Forwards to another executor and counts the statements that pass.
class CountingExecutor final : public auralcrate::db::Executor {
public:
    explicit CountingExecutor(auralcrate::db::Executor& inner) : inner_(inner) {}
    auralcrate::Result<std::int64_t> exec(std::string_view sql,
                                          const auralcrate::db::Params& params = {}) override {
        ++statements;
        return inner_.exec(sql, params);
    }
    auralcrate::Result<auralcrate::db::Rows> query(std::string_view sql,
                                                   const auralcrate::db::Params& params = {}) override {
        ++statements;
        return inner_.query(sql, params);
    }
    auralcrate::Status execScript(std::string_view sql) override {
        ++statements;
        return inner_.execScript(sql);
    }
    std::int64_t lastInsertRowId() override { return inner_.lastInsertRowId(); }

    int statements = 0;

private:
    auralcrate::db::Executor& inner_;
};

// An executor whose every statement fails with "disk I/O error".
class FailingExecutor final : public auralcrate::db::Executor {
public:
    auralcrate::Result<std::int64_t> exec(std::string_view, const auralcrate::db::Params& = {}) override {
        return auralcrate::internal(kMessage);
    }
    auralcrate::Result<auralcrate::db::Rows> query(std::string_view,
                                                   const auralcrate::db::Params& = {}) override {
        return auralcrate::internal(kMessage);
    }
    auralcrate::Status execScript(std::string_view) override { return auralcrate::internal(kMessage); }
    std::int64_t lastInsertRowId() override { return 0; }
    static constexpr const char* kMessage = "disk I/O error";
};

}  // namespace auralcrate::testsupport
