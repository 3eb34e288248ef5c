// What the ingest and pending-file tests share: a fresh folder with the three
// library directories, an opened database and a captured program log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/open.h"
#include "support/log.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest::testing {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logLines_.emplace_back(line);
        });
        auto opened = db::open(scratch_.file("auralcrate.db"));
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        db_ = std::move(*opened);
        clearLog();
        unprocessed_ = scratch_.file("unprocessed");
        processed_ = scratch_.file("processed");
        unprocessable_ = scratch_.file("unprocessable");
        std::filesystem::create_directories(unprocessed_);
    }
    void TearDown() override { log::setSink(nullptr); }

    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex_);
        return logLines_;
    }
    bool logged(const std::string& line) {
        auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void clearLog() {
        std::lock_guard lock(logMutex_);
        logLines_.clear();
    }

    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto row = db_->queryRow(sql, params);
        EXPECT_TRUE(row.ok()) << (row ? "" : row.error().message);
        if (!row || !row->has_value()) return -1;
        return (*row)->integer(0);
    }
    std::vector<std::string> column(const std::string& sql, const db::Params& params = {}) {
        std::vector<std::string> out;
        auto rows = db_->query(sql, params);
        EXPECT_TRUE(rows.ok()) << (rows ? "" : rows.error().message);
        if (!rows) return out;
        for (const auto& row : rows->rows) out.push_back(row.text(0));
        return out;
    }

    testsupport::ScratchDir scratch_;
    std::unique_ptr<db::Database> db_;
    std::string unprocessed_;
    std::string processed_;
    std::string unprocessable_;

private:
    std::mutex logMutex_;
    std::vector<std::string> logLines_;
};

}  // namespace auralcrate::ingest::testing
