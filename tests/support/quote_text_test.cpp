/*
 * Checks quoteText against a table of inputs and their escaped forms.
 */
#include "support/quote_text.h"

#include <gtest/gtest.h>

namespace auralcrate::support {
namespace {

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

}  // namespace
}  // namespace auralcrate::support
