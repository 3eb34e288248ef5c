/*
 * Tests bcrypt hashing and verification, the limits on what may be hashed, and the counting of
 * code points in UTF-8 text.
 */
#include <gtest/gtest.h>

#include "auth/password.h"

namespace auralcrate::auth {
namespace {

TEST(Password, HashIsBcrypt2aCost10AndVerifies) {
    auto hash = hashPassword("secret1");
    ASSERT_TRUE(hash.ok()) << hash.error().message;
    EXPECT_TRUE(hash->starts_with("$2a$10$")) << *hash;
    // The prefix takes 7 characters, the salt 22 and the digest 31, which makes 60.
    EXPECT_EQ(hash->size(), 60u);
    EXPECT_TRUE(verifyPassword("secret1", *hash));
    EXPECT_FALSE(verifyPassword("secret2", *hash));
    EXPECT_FALSE(verifyPassword("", *hash));
}

TEST(Password, KnownVectorsVerify) {
    EXPECT_TRUE(verifyPassword("abc", "$2a$10$WvvTPHKwdBJ3uk0Z37EMR.hLA2W6N9AEBhEgrAOljy2Ae5MtaSIUi"));
    // This hash has cost 5, so verification must take the cost from the hash itself and not assume
    // the 10 used for new ones.
    EXPECT_TRUE(verifyPassword("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    EXPECT_FALSE(verifyPassword("U*V", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    // A stored value that is no bcrypt hash counts as a mismatch, not as an error.
    EXPECT_FALSE(verifyPassword("abc", ""));
    EXPECT_FALSE(verifyPassword("abc", "not a hash"));
}

TEST(Password, AtMost72BytesAreHashedAndLongerNeverMatches) {
    const std::string limit(72, 'p');
    auto hash = hashPassword(limit);
    ASSERT_TRUE(hash.ok());
    EXPECT_TRUE(verifyPassword(limit, *hash));
    // The library would read only the first 72 bytes of a longer password.
    EXPECT_FALSE(verifyPassword(limit + "extra", *hash));

    auto tooLong = hashPassword(limit + "x");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(tooLong.error().message, "password must be at most 72 bytes");
}

TEST(Password, NulBytesAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps all ten bytes; a plain literal would end at the NUL. bcrypt libraries
    // that read C strings stop there too, so "abcdef" alone would open the account.
    auto hash = hashPassword("abcdef\0ghi"s);
    ASSERT_FALSE(hash.ok());
    EXPECT_EQ(hash.error().kind, ErrorKind::Invalid);
}

TEST(Password, CountsCodePoints) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abcdef", 6},
        {"\xC3\x84\xC3\x96\xC3\x9C\xF0\x9F\x98\x80", 4},  // ÄÖÜ and an emoji in 10 bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3},                  // three two-byte letters
        {"ab\xff\xfe", 4},                                // each invalid byte counts once
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(countCodePoints(text), expected) << text;
}

}  // namespace
}  // namespace auralcrate::auth
