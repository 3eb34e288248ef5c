/*
 * Checks how a request's text is read: percent escapes, headers, query values, cookies and UTF-8.
 * The tests fill in raw strings by hand and call the lookups directly, with no router or server
 * involved.
 */
#include "http/request.h"

#include <gtest/gtest.h>

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

TEST(PercentDecode, DecodesEscapesAndRejectsBrokenOnes) {
    EXPECT_EQ(percentDecode("Bj%C3%B6rk%20%26%20Co%2Fx", false), "Björk & Co/x");
    EXPECT_EQ(percentDecode("a+b", false), "a+b");
    // The second argument decides whether a plus stands for a space.
    EXPECT_EQ(percentDecode("a+b", true), "a b");
    EXPECT_EQ(percentDecode("%41%6a", false), "Aj");
    EXPECT_EQ(percentDecode("", false), "");
    // One broken escape fails the whole text: "abc%g1" gives no value rather than the part before
    // it.
    for (const char* broken : {"%", "%4", "%zz", "abc%g1", "x%2"}) {
        EXPECT_FALSE(percentDecode(broken, false).has_value()) << broken;
    }
}

TEST(Headers, CompareNamesWithoutCaseAndReturnTheFirstValue) {
    Headers headers;
    headers.add("X-Forwarded-For", "1.2.3.4");
    headers.add("x-forwarded-for", "5.6.7.8");
    EXPECT_EQ(headers.get("X-FORWARDED-FOR"), "1.2.3.4");
    EXPECT_TRUE(headers.has("x-Forwarded-for"));
    EXPECT_EQ(headers.get("Missing"), "");
    EXPECT_FALSE(headers.has("Missing"));
}

TEST(Query, DecodesValuesAndKeepsBrokenEscapesAsWritten) {
    Request request;
    // The key x%41 is decoded as well and is found as "xA". Encoded spaces around 15 are kept, not
    // trimmed. A key without '=' counts as present with an empty value, while a missing key gives
    // nullopt.
    request.rawQuery = "q=rock+%26+roll&limit=%2015%20&tag=a&tag=b&flag&empty=&bad=100%&x%41=1";
    EXPECT_EQ(request.query("q"), "rock & roll");
    EXPECT_EQ(request.query("limit"), " 15 ");
    EXPECT_EQ(request.queryValue("flag"), "");
    EXPECT_EQ(request.queryValue("empty"), "");
    EXPECT_EQ(request.queryValue("absent"), std::nullopt);
    EXPECT_EQ(request.query("bad"), "100%");
    EXPECT_EQ(request.query("xA"), "1");
    // Of a repeated key the first value counts.
    EXPECT_EQ(request.query("tag"), "a");
}

TEST(Cookies, FindNamedValueAcrossHeaders) {
    Request request;
    // The space before the semicolon is not part of the value of session.
    request.headers.add("Cookie", "theme=dark; session=abc123 ;x=1");
    request.headers.add("cookie", "other=2");
    EXPECT_EQ(request.cookie("session"), "abc123");
    EXPECT_EQ(request.cookie("theme"), "dark");
    EXPECT_EQ(request.cookie("other"), "2");
    EXPECT_EQ(request.cookie("Session"), "");  // names are case-sensitive
    EXPECT_EQ(request.cookie("missing"), "");
}

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedText) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Björk 東京 😀"));
    // In order: a byte that UTF-8 never uses, a lead byte without its continuation, an overlong
    // form, a surrogate, a code point above U+10FFFF, and a sequence cut short after valid text.
    for (std::string bad :
         {std::string("\xff"), std::string("\xc3"), std::string("\xc0\xaf"), std::string("\xed\xa0\x80"),
          std::string("\xf4\x90\x80\x80"), std::string("a\xe2\x82")}) {
        EXPECT_FALSE(isValidUtf8(bad));
    }
}

}  // namespace
}  // namespace auralcrate::http
