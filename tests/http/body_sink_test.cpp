// Request bodies in memory or in a temporary file, within the memory bound.
#include "http/body_sink.h"

#include <gtest/gtest.h>

#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

struct SinkCase {
    const char* name;
    std::int64_t announced;  // -1: chunked
    std::size_t size;
    std::uint64_t heldWhileAlive;  // budget taken while the store lives
};

class SinkSizes : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkSizes, KeepsEveryByteAndGivesTheBudgetBack) {
    const SinkCase& c = GetParam();
    testsupport::ScratchDir dir;
    BodyBudget budget(1 << 20);
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    {
        BodySink sink(budget, c.announced, 4096, dir.path());
        for (std::size_t at = 0; at < data.size(); at += 1000) {
            ASSERT_TRUE(sink.append(data.data() + at, std::min<std::size_t>(1000, data.size() - at)));
        }
        auto store = sink.finish();
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->view() == data) << c.name;
        EXPECT_EQ(budget.used(), c.heldWhileAlive) << c.name;
        EXPECT_TRUE(dir.list().empty()) << c.name;
    }
    EXPECT_EQ(budget.used(), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SinkSizes,
                         ::testing::Values(SinkCase{"smallWithLength", 3000, 3000, 3000},
                                           SinkCase{"smallChunked", -1, 3000, 4096},
                                           SinkCase{"largeWithLength", 10000, 10000, 0},
                                           SinkCase{"chunkedOutgrowsMemory", -1, 10000, 0},
                                           SinkCase{"empty", -1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BodySink, RefusesBodiesPastTheMemoryBound) {
    BodyBudget budget(5000);
    BodySink first(budget, 4000, 1 << 20);
    EXPECT_EQ(first.failure(), BodySink::Failure::None);
    BodySink second(budget, 2000, 1 << 20);
    EXPECT_EQ(second.failure(), BodySink::Failure::NoMemory);
    EXPECT_FALSE(second.append("x", 1));
    BodySink chunked(budget, -1, 1 << 20);
    std::string piece(1500, 'c');
    EXPECT_FALSE(chunked.append(piece.data(), piece.size()));
    EXPECT_EQ(chunked.failure(), BodySink::Failure::NoMemory);
    EXPECT_EQ(chunked.finish(), nullptr);
}

}  // namespace
}  // namespace auralcrate::http
