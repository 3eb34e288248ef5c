/*
 * Checks the reading of typed members from a JSON object into C++ values. The text is first parsed
 * into an object, a Fields view is laid over it, and each getter either fills its output or
 * returns a Status. Absent and null members count as success and leave the output alone, while a
 * wrong type gives an error with the path to the value.
 */
#include "support/json_fields.h"

#include <gtest/gtest.h>

namespace auralcrate::jsonread {
namespace {

struct Item {
    std::string name;
    std::int64_t count = 0;
};

// Passed to Fields::list as the decoder for one element. It stops at the first member that fails,
// so name is reported before count.
Status decodeItem(const Fields& f, Item& out) {
    if (auto s = f.text("name", out.name); !s) return s;
    return f.integer("count", out.count);
}

TEST(JsonFields, ReadsPresentMembersAndLeavesAbsentOrNullOnes) {
    auto value =
        parseObject(R"({"name":"x","count":3,"none":null,"list":[{"name":"a"},null],"words":["p",null]})");
    ASSERT_TRUE(value.ok());
    Fields f(*value, "");
    std::string name = "unchanged", none = "unchanged", absent = "unchanged";
    std::int64_t count = 0;
    std::vector<Item> list;
    std::vector<std::string> words;
    ASSERT_TRUE(f.text("name", name).ok());
    ASSERT_TRUE(f.text("none", none).ok());
    ASSERT_TRUE(f.text("absent", absent).ok());
    ASSERT_TRUE(f.integer("count", count).ok());
    ASSERT_TRUE(f.list("list", list, decodeItem).ok());
    ASSERT_TRUE(f.texts("words", words).ok());
    EXPECT_EQ(name, "x");
    EXPECT_EQ(none, "unchanged");
    EXPECT_EQ(absent, "unchanged");
    EXPECT_EQ(count, 3);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a");
    // A null element keeps its place in the list as a default item, so later positions do not
    // shift.
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(words, (std::vector<std::string>{"p", ""}));
}

TEST(JsonFields, WrongTypesNameTheirPath) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Integers are neither rounded nor wrapped: 1.5 is refused, and so is 18446744073709551615,
    // which is 2^64 - 1 and does not fit a signed 64-bit count.
    for (const Case& c :
         {Case{R"({"list":[{"name":1}]})", "list[0].name: expected a string"},
          Case{R"({"list":[{"count":1.5}]})", "list[0].count: expected an integer"},
          Case{R"({"list":[{"count":18446744073709551615}]})", "list[0].count: expected an integer"},
          Case{R"({"list":{}})", "list: expected a list"},
          Case{R"({"list":[7]})", "list[0]: expected an object"},
          Case{R"({"words":[1]})", "words[0]: expected a string"}}) {
        auto value = parseObject(c.json);
        ASSERT_TRUE(value.ok()) << c.json;
        Fields f(*value, "");
        std::vector<Item> list;
        std::vector<std::string> words;
        // Each row holds just one of the two members. The absent one reads as success, so the
        // error comes from the intended one.
        Status s = f.list("list", list, decodeItem);
        if (s.ok()) s = f.texts("words", words);
        ASSERT_FALSE(s.ok()) << c.json;
        EXPECT_EQ(s.error().message, c.error);
    }
}

TEST(JsonFields, ParseObjectRefusesOtherTexts) {
    // Text that does not parse gives one message, and valid JSON of another kind gives a different
    // one.
    EXPECT_EQ(parseObject("").error().message, "invalid JSON");
    EXPECT_EQ(parseObject("<html>").error().message, "invalid JSON");
    EXPECT_EQ(parseObject("null").error().message, "answer: expected an object");
    EXPECT_EQ(parseObject("[]").error().message, "answer: expected an object");
    EXPECT_TRUE(parseObject(R"({"a":1})").ok());
}

}  // namespace
}  // namespace auralcrate::jsonread
