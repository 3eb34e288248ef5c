#include "testsupport/test_database.h"

#include <gtest/gtest.h>

#include "db/open.h"

namespace auralcrate::testsupport {

std::unique_ptr<db::Database> openTestDatabase() {
    auto database = db::open(":memory:");
    EXPECT_TRUE(database.ok()) << database.error().message;
    if (!database) return nullptr;
    return std::move(database.value());
}

}  // namespace auralcrate::testsupport
