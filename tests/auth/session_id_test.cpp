/*
 * Checks session ids from creation to storage: generateSessionId turns 32 random bytes into 64
 * lower-case hex digits, isWellFormedSessionId accepts just that form, and sessionKey hashes the
 * text into the key it is stored under. The random source is passed in, so tests can fix its bytes
 * or make it fail.
 */
#include <gtest/gtest.h>

#include <set>

#include "auth/session_id.h"

namespace auralcrate::auth {
namespace {

TEST(SessionId, Is64LowerCaseHexFromTheRandomSource) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto id = generateSessionId(uuidgen::secureRandom);
        ASSERT_TRUE(id.ok());
        EXPECT_TRUE(isWellFormedSessionId(*id)) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 20u);

    auto fixed = generateSessionId([](std::uint8_t* out, std::size_t size) -> Status {
        // The bytes run 1, 9, 17, 25 and so on, in hex 01, 09, 11, 19, which shows both the byte
        // order and the leading zero of small bytes. The largest, 31 * 8 + 1 = 249, still fits a
        // byte.
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 8 + 1);
        return {};
    });
    ASSERT_TRUE(fixed.ok());
    EXPECT_TRUE(fixed->starts_with("0109111921293139")) << *fixed;
}

TEST(SessionId, RandomSourceFailureIsAnError) {
    auto id =
        generateSessionId([](std::uint8_t*, std::size_t) -> Status { return internal("entropy exhausted"); });
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().message, "generate session id: entropy exhausted");
}

TEST(SessionId, StoredKeyIsTheSha256OfTheText) {
    // "abc" is the standard SHA-256 example, so this pins the algorithm and its hex form.
    EXPECT_EQ(sessionKey("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string id(64, 'a');
    EXPECT_EQ(sessionKey(id).size(), 64u);
    EXPECT_NE(sessionKey(id), id);
}

TEST(SessionId, WellFormedMeans64LowerHex) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string(64, 'a'), true},
        {std::string(64, '0'), true},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(64, 'A'), false},
        {std::string(64, 'g'), false},
        {"", false},
        {std::string(32, 'a') + std::string(32, ' '), false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isWellFormedSessionId(text), expected) << text;
}

}  // namespace
}  // namespace auralcrate::auth
