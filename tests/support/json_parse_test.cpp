#include "support/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::jsonread {
namespace {

std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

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

struct DepthCase {
    const char* name;
    std::string text;
    bool accepted;
};

class ParseBoundedTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ParseBoundedTest, RefusesNestingPastTheLimitOnly) {
    const nlohmann::json value = parseBounded(GetParam().text);
    EXPECT_EQ(!value.is_discarded(), GetParam().accepted);
}

const auto kLimit = static_cast<std::size_t>(kMaxDepth);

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

TEST(ParseBounded, KeepsTheWholeValueBelowTheLimit) {
    const nlohmann::json value = parseBounded(R"({"queue":[{"id":"a","tags":[["x"]]},null],"n":1.5})");
    EXPECT_EQ(value, nlohmann::json::parse(R"({"queue":[{"id":"a","tags":[["x"]]},null],"n":1.5})"));
}

}  // namespace
}  // namespace auralcrate::jsonread
