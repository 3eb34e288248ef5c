/*
 * Both openers go through one helper, which records a failed open as a test failure and hands back
 * a null pointer.
 */
#include "testsupport/test_database.h"

#include <gtest/gtest.h>

#include <string>

#include "db/open.h"

namespace auralcrate::testsupport {

namespace {

std::unique_ptr<db::Database> openOrFail(const std::string& path) {
    auto database = db::open(path);
    EXPECT_TRUE(database.ok()) << database.error().message;
    // EXPECT does not end the test, so a failed open has to leave here before value() is reached.
    if (!database) return nullptr;
    return std::move(database.value());
}

}  // namespace

std::unique_ptr<db::Database> openTestDatabase() {
    return openOrFail(":memory:");
}

std::unique_ptr<db::Database> openTestDatabaseIn(const std::filesystem::path& folder) {
    return openOrFail((folder / "auralcrate.db").string());
}

}  // namespace auralcrate::testsupport
