/*
 * Checks the Unicode-aware helpers: the white space test, the trimming and splitting built around
 * the same idea of space, lower-casing and substring replacement.
 */
#include "support/unicode_text.h"

#include <gtest/gtest.h>

namespace auralcrate::text {
namespace {

TEST(UnicodeText, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                       0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
    // U+200B, U+180E and U+FEFF look blank or invisible but lack the White_Space property.
    for (char32_t c : {0x41, 0x5F, 0x200B, 0x180E, 0xFEFF, 0x1F}) {
        EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeText, TrimAndSplitUseUnicodeWhiteSpace) {
    EXPECT_EQ(trimSpace("\u3000\t a b\u00A0\n"), "a b");
    EXPECT_EQ(trimSpace(" \u2003 "), "");
    EXPECT_EQ(splitFields("  a\u2003b\u00A0\u00A0c  "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(splitFields(" \t ").empty());
}

TEST(UnicodeText, LowerCasesCodePointByCodePoint) {
    EXPECT_EQ(toLower("ÄÖÜ R&B"), "äöü r&b");
    EXPECT_EQ(toLower("ẞ Σ"), "ß σ");
    // The literal is split because B is a hex digit and would otherwise join the \xff escape.
    EXPECT_EQ(toLower("a\xff"
                      "B"),
              "a\uFFFD"
              "b");
}

TEST(UnicodeText, ReplaceAllIsLeftToRightWithoutOverlap) {
    // The match at index 0 uses up two letters, so a single "a" is left over.
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("hip hop hip hop", "hip hop", "hiphop"), "hiphop hiphop");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace auralcrate::text
