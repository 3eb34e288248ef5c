/*
 * Checks that JSON parsing refuses input that nests too deeply, builds too many values or holds
 * too much text, and otherwise gives the same result as the plain parser. Small generators build
 * texts of an exact size, and tables pair each text just at a bound with one just past it. A
 * refusal comes back as a discarded value, the same as for malformed JSON, so callers have a
 * single check to make.
 */
#include "support/json_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace auralcrate::jsonread {
namespace {

// A depth of 2 gives [[]].
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A depth of 2 gives {"k":{"k":1}}; the number inside is not a level of its own.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    return text + std::string(depth, '}');
}

// A long list of short lists: long, but only three levels deep.
std::string manySiblings(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "[[1]]" : ",[[1]]";
    return text + "]";
}

// The name becomes part of the test's name, so it must be unique in its table and contain no
// spaces or punctuation.
struct DepthCase {
    const char* name;
    std::string text;
    bool accepted;
};

class ParseBoundedTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ParseBoundedTest, RefusesNestingPastTheLimitOnly) {
    // The parser reports refusal through the value and not by throwing, so the discarded state is
    // what gets checked.
    const nlohmann::json value = parseBounded(GetParam().text);
    EXPECT_EQ(!value.is_discarded(), GetParam().accepted);
}

const auto kLimit = static_cast<std::size_t>(kMaxDepth);

// Arrays and objects share one depth count, so an object around kLimit arrays is one level too
// deep. In the bracket row the escaped quote keeps the string open, so the braces after it are
// still text.
INSTANTIATE_TEST_SUITE_P(
    Depths, ParseBoundedTest,
    ::testing::Values(DepthCase{"ArraysAtTheLimit", nestedArrays(kLimit), true},
                      DepthCase{"ArraysOneDeeper", nestedArrays(kLimit + 1), false},
                      DepthCase{"ObjectsAtTheLimit", nestedObjects(kLimit), true},
                      DepthCase{"ObjectsOneDeeper", nestedObjects(kLimit + 1), false},
                      DepthCase{"MixedOneDeeper", "{\"a\":" + nestedArrays(kLimit) + "}", false},
                      DepthCase{"HostileArrays", nestedArrays(100'000), false},
                      DepthCase{"HostileObjects", nestedObjects(100'000), false},
                      DepthCase{"BracketsInsideTextDoNotCount",
                                "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]",
                                true},
                      DepthCase{"ManyShallowSiblings", manySiblings(10'000), true},
                      DepthCase{"NotJson", "{\"a\":", false}, DepthCase{"Empty", "", false},
                      DepthCase{"Scalar", "42", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares with the unbounded parser to show that nulls, fractions and nested lists come through
// unchanged.
TEST(ParseBounded, KeepsTheWholeValueBelowTheLimit) {
    const nlohmann::json value = parseBounded(R"({"queue":[{"id":"a","tags":[["x"]]},null],"n":1.5})");
    EXPECT_EQ(value, nlohmann::json::parse(R"({"queue":[{"id":"a","tags":[["x"]]},null],"n":1.5})"));
}

// "[{},{},...]" of count empty objects: count + 1 values, no text.
std::string emptyObjects(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
    return text + "]";
}

// An object of count keys "k0", "k1", ... each holding 0.
std::string manyKeys(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

// Adds the quotes only. Escapes are passed on as written, so the text must already be valid inside
// a JSON string.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

struct BoundsCase {
    const char* name;
    std::string text;
    Bounds bounds;
    bool accepted;
};

class ParseBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ParseBoundsTest, RefusesPastEitherBoundOnly) {
    const BoundsCase& c = GetParam();
    const nlohmann::json value = parseBounded(c.text, c.bounds);
    EXPECT_EQ(!value.is_discarded(), c.accepted);
    // A refused text may be valid JSON, so only accepted ones are compared with the plain parser.
    if (c.accepted) {
        EXPECT_EQ(value, nlohmann::json::parse(c.text));
    }
}

// Keys "k0" to "k9" are 20 bytes of text; "k10" adds 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBoundsTest,
    ::testing::Values(BoundsCase{"EmptyObjectsAtTheValueBound", emptyObjects(99), {100, 0}, true},
                      BoundsCase{"EmptyObjectsOneOver", emptyObjects(100), {100, 0}, false},
                      BoundsCase{"WideEmptyObjects", emptyObjects(1'000'000), {100'000, 1'000}, false},
                      BoundsCase{"ScalarAtOneValue", "true", {1, 0}, true},
                      BoundsCase{"NumbersOneOver", "[1,2,3]", {3, 0}, false},
                      BoundsCase{"LongStringAtTheTextBound", quoted(std::string(5000, 'a')), {1, 5000}, true},
                      BoundsCase{"LongStringOneByteOver", quoted(std::string(5001, 'a')), {1, 5000}, false},
                      BoundsCase{"EscapesCountAsRead", quoted("\\u00e9\\u00e9"), {1, 4}, true},
                      BoundsCase{"EscapesOneByteOver", quoted("\\u00e9\\u00e9a"), {1, 4}, false},
                      BoundsCase{"KeysAtTheTextBound", manyKeys(10), {100, 20}, true},
                      BoundsCase{"KeysOneOverTheTextBound", manyKeys(11), {100, 22}, false},
                      BoundsCase{"KeysAndStringsTogether", R"({"ab":"cd"})", {2, 4}, true},
                      BoundsCase{"KeysAndStringsOneOver", R"({"ab":"cde"})", {2, 4}, false},
                      BoundsCase{"KeysAtTheValueBound", manyKeys(9), {10, 1000}, true},
                      BoundsCase{"KeysOneOverTheValueBound", manyKeys(10), {10, 1000}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The value bound grows from the input limit but does not shrink to nothing: a limit of 16 still
// admits the 11 values of a ten-number list.
TEST(ParseBounded, BoundsFollowTheLargestExpectedInput) {
    // A body of its route's largest size that is all "{}" would build a value
    // every three bytes: past the bound whatever the limit.
    for (std::uint64_t limit : {std::uint64_t{64 * 1024}, std::uint64_t{1024 * 1024}}) {
        const Bounds bounds = boundsFor(limit);
        // A list of n empty objects is 3n + 1 characters long, so limit / 3 - 1 of them still fit
        // the limit. For 65536 that is 21844 objects in 65533 characters.
        EXPECT_TRUE(parseBounded(emptyObjects(limit / 3 - 1), bounds).is_discarded()) << limit;
        // The surrounding array is a value as well, so one object fewer than the bound lands
        // exactly on it, and the next line goes one over.
        EXPECT_FALSE(parseBounded(emptyObjects(bounds.values - 1), bounds).is_discarded()) << limit;
        EXPECT_TRUE(parseBounded(emptyObjects(bounds.values), bounds).is_discarded()) << limit;
    }
    // A small limit still takes a short list of numbers.
    EXPECT_FALSE(parseBounded("[1,2,3,4,5,6,7,8,9,10]", boundsFor(16)).is_discarded());
}

}  // namespace
}  // namespace auralcrate::jsonread
