/*
 * Pins how a named server key is made, stored in server_keys and read back: 32 random bytes
 * written as 64 hex digits. Tests that pass their own random source can tell a stored key from a
 * newly made one by its digits. storedServerKey hands a failure to its caller, while serverKey
 * logs it and still returns a usable key.
 */
#include "auth/server_key.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/captured_log.h"
#include "testsupport/test_database.h"

namespace auralcrate::auth {
namespace {

// A source that succeeds with known bytes, so the key can be predicted: 0xab over 32 bytes gives
// "ab" 32 times.
RandomSource filledWith(std::uint8_t byte) {
    return [byte](std::uint8_t* out, std::size_t size) -> Status {
        std::fill(out, out + size, byte);
        return {};
    };
}

TEST(ServerKey, IsMadeOnceAndKept) {
    auto db = testsupport::openTestDatabase();
    auto first = storedServerKey(*db, "marks", filledWith(0xab));
    ASSERT_TRUE(first.ok()) << first.error().message;
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "ab";
    EXPECT_EQ(*first, expected);
    // Later starts find it; another name has a key of its own.
    EXPECT_EQ(storedServerKey(*db, "marks", filledWith(0xcd)).valueOr(""), *first);
    // A newly made key would read "cdcd...", so equality proves that the stored one was used.
    EXPECT_EQ(serverKey(*db, "marks", filledWith(0xcd)), *first);
    EXPECT_NE(storedServerKey(*db, "other", filledWith(0xcd)).valueOr(""), *first);
}

TEST(ServerKey, AStartWithItsKeyStoredWritesNothing) {
    auto db = testsupport::openTestDatabase();
    const std::string key = storedServerKey(*db, "marks").valueOr("");
    ASSERT_EQ(key.size(), 64u);
    // With this trigger any insert fails, so the second call can succeed only by looking the key
    // up before it tries to write.
    ASSERT_TRUE(db->execScript("CREATE TRIGGER no_writes BEFORE INSERT ON server_keys "
                               "BEGIN SELECT RAISE(FAIL, 'no writes'); END")
                    .ok());
    auto again = storedServerKey(*db, "marks");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, key);
}

TEST(ServerKey, WithoutItsTableTheProcessMakesOneOfItsOwnAndNeverLogsIt) {
    auto db = testsupport::openTestDatabase();
    ASSERT_TRUE(db->execScript("DROP TABLE server_keys").ok());
    testsupport::CapturedLog log;
    const std::string key = serverKey(*db, "marks");
    EXPECT_EQ(key.size(), 64u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("server key \"marks\": cannot be kept (no such table: server_keys)"),
              std::string::npos)
        << log.lines()[0];
    EXPECT_EQ(log.lines()[0].find(key), std::string::npos);
    // The unkept key is not remembered between calls: asking again gives a different one.
    EXPECT_NE(serverKey(*db, "marks"), key);
}

TEST(ServerKey, AFailingRandomSourceStoresNothing) {
    auto db = testsupport::openTestDatabase();
    auto key = storedServerKey(*db, "marks",
                               [](std::uint8_t*, std::size_t) -> Status { return internal("no entropy"); });
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().message, "no entropy");
    auto row = db->queryRow("SELECT COUNT(*) FROM server_keys");
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->integer(0), 0);
}

}  // namespace
}  // namespace auralcrate::auth
