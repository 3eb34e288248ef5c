/*
 * Pins the exact text dumpJson writes and the content types the Response helpers set. HTML
 * characters are escaped in keys and values alike, and the key order depends on the JSON type
 * passed in.
 */
#include <gtest/gtest.h>

#include "http/response.h"

namespace auralcrate::http {
namespace {

struct JsonCase {
    nlohmann::json value;
    std::string text;
};

class JsonWriter : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonWriter, WritesTheExactText) {
    EXPECT_EQ(dumpJson(GetParam().value), GetParam().text);
}

// Plain objects sort their keys by byte value, so "Mid" comes before "alpha". An invalid byte
// becomes the replacement character U+FFFD instead of failing the whole reply, and -14.0 keeps its
// fraction.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonWriter,
    ::testing::Values(
        JsonCase{nlohmann::json{{"version", "dev"}}, R"({"version":"dev"})"},
        JsonCase{nlohmann::json{{"zeta", 1}, {"Mid", 2}, {"alpha", 3}}, R"({"Mid":2,"alpha":3,"zeta":1})"},
        JsonCase{nlohmann::json{{"a<b>", "x & <y>"}}, R"({"a\u003cb\u003e":"x \u0026 \u003cy\u003e"})"},
        JsonCase{nlohmann::json("bad \xff byte"), "\"bad \xef\xbf\xbd byte\""},
        JsonCase{nlohmann::json(-14.0), "-14.0"},
        JsonCase{nlohmann::json::array({1, "two", nullptr, true}), R"([1,"two",null,true])"},
        JsonCase{nlohmann::json("tab\tquote\"slash\\"), R"("tab\tquote\"slash\\")"}));

// ordered_json keeps the order of insertion, where the plain type would put alpha first.
TEST(JsonWriter, OrderedRecordsKeepTheirFieldOrder) {
    nlohmann::ordered_json record;
    record["zeta"] = "<z>";
    record["alpha"] = 1;
    EXPECT_EQ(dumpJson(record), R"({"zeta":"\u003cz\u003e","alpha":1})");
}

TEST(Responses, CarryTheirContentTypes) {
    Response json = Response::json(201, nlohmann::json{{"ok", true}});
    EXPECT_EQ(json.status, 201);
    EXPECT_EQ(json.body, R"({"ok":true})");
    EXPECT_EQ(json.header("content-type"), "application/json");

    Response error = Response::jsonError(401, "unauthorized");
    EXPECT_EQ(error.status, 401);
    EXPECT_EQ(error.body, R"({"error":"unauthorized"})");

    Response text = Response::text(429, "Too Many Requests");
    EXPECT_EQ(text.header("Content-Type"), "text/plain; charset=utf-8");
    // Header names compare without regard to case, so this replaces the value set by text() and
    // the count stays at one.
    text.setHeader("content-type", "text/html");
    EXPECT_EQ(text.headers.size(), 1u);
    EXPECT_EQ(text.header("Content-Type"), "text/html");
}

}  // namespace
}  // namespace auralcrate::http
