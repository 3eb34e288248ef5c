/*
 * Checks the text helpers at byte level: trimming, quoting and lower-casing, with ASCII,
 * multi-byte UTF-8 and invalid bytes.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace auralcrate {
namespace {

TEST(TrimSpace, TrimsAsciiAndUnicodeSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // 0xFF is not valid UTF-8, so it counts as text and shields the spaces next to it from
    // trimming.
    for (const Case& c : {Case{"  a b \t\r\n", "a b"}, Case{"\xC2\xA0x\xE2\x80\x83", "x"}, Case{"   ", ""},
                          Case{"", ""}, Case{"é", "é"}, Case{"\xFF x \xFF", "\xFF x \xFF"}}) {
        EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
    }
}

TEST(QuoteText, EscapesLikeAQuotedFormat) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{"text/html", R"("text/html")"}, Case{"", R"("")"}, Case{R"(a"b\c)", R"("a\"b\\c")"},
          Case{"tab\there\nnl", R"("tab\there\nnl")"}, Case{"\x01\x7F", R"("\x01\x7f")"},
          Case{"café ☕", "\"café ☕\""}, Case{"\xFF", R"("\xff")"}, Case{"\xC2\xA0", R"("\u00a0")"}}) {
        EXPECT_EQ(quoteText(c.in), c.out) << c.in;
    }
}

TEST(ToLowerAscii, LeavesOtherBytes) {
    // É keeps its two UTF-8 bytes, because ASCII lower-casing touches just A to Z.
    EXPECT_EQ(toLowerAscii("TLS Timeout É"), "tls timeout É");
}

}  // namespace
}  // namespace auralcrate
