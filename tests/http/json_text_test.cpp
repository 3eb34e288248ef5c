/*
 * Checks the functions that append JSON pieces directly to a string. Their output has to agree
 * with dumpJson, so that a reply put together from pieces reads like one written whole.
 */
#include "http/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "http/response.h"

namespace auralcrate::http {
namespace {

// Every piece must read exactly as the reply writer writes the same value.
TEST(JsonText, StringsMatchTheReplyWriter) {
    // Explicit lengths keep a NUL inside its string. The last rows are invalid UTF-8: stray bytes,
    // a character cut short and an encoded surrogate.
    for (const std::string& value :
         {std::string(""), std::string("plain"), std::string("quote \" and \\ backslash"),
          std::string("<b>Tom & Jerry</b>"), std::string("\b\f\n\r\t"), std::string("\x01\x1f\x7f", 3),
          std::string("nul \0 inside", 12), std::string("Björk 東京 😀"), std::string("/slash/"),
          std::string("broken \xff\xfe tail"), std::string("cut \xe6\x9d"), std::string("\xed\xa0\x80")}) {
        std::string written;
        appendJsonString(written, value);
        EXPECT_EQ(written, dumpJson(nlohmann::json(value))) << value;
    }
}

TEST(JsonText, TextWrittenElsewhereGetsTheHtmlEscapes) {
    std::string written;
    // The input is JSON already, so its quotes stay as they are and only <, > and & are escaped.
    appendJsonText(written, R"({"a":"<b>&amp;</b>","n":1})");
    EXPECT_EQ(written, R"({"a":"\u003cb\u003e\u0026amp;\u003c/b\u003e","n":1})");
}

TEST(JsonText, KeysEndInAColon) {
    std::string written = "{";
    appendJsonKey(written, "a&b");
    written += "1}";
    EXPECT_EQ(written, R"({"a\u0026b":1})");
}

}  // namespace
}  // namespace auralcrate::http
