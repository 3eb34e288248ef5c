// Request bodies in memory or in a spool file, counted in their hold as
// their bytes arrive.
#include "http/body_sink.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

const RequestParty kAnn{"ann", true};
const RequestParty kBob{"bob", true};

// One row of the size table: how a body is announced, how long it really is, and what the two
// pools must count once it is finished.
struct SinkCase {
    const char* name;
    std::optional<std::uint64_t> announced;  // nullopt: chunked
    std::size_t size;
    // An announced body is counted at its exact length, 3000 for 3000 bytes. A chunked one is
    // counted by the 4096-byte step it was given, so the same 3000 bytes count as 4096.
    std::uint64_t memoryWhileAlive;  // counted while the store lives
    std::uint64_t spoolWhileAlive;
};

class SinkSizes : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkSizes, KeepsEveryByteAndGivesTheCountBack) {
    const SinkCase& c = GetParam();
    testsupport::ScratchDir dir;
    BodyAdmission admission(BodyLimits{.memoryLimit = 1 << 20, .memoryShare = 1 << 20});
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    {
        // The second argument, 4096, is the most this sink keeps in memory; the 10000-byte rows go
        // past it and must end up in the spool pool.
        BodySink sink(admission.open(kAnn, nullptr), 4096, c.announced, Spooling{dir.path(), nullptr});
        EXPECT_EQ(admission.held(BodyPool::Memory), 0u) << "nothing is reserved for the announced length";
        // Pieces of 1000 bytes make a 10000-byte body cross the 4096 limit on its fifth append, so
        // bytes already kept in memory have to reach the spool file too. The last piece may be
        // shorter, and an empty body appends nothing.
        for (std::size_t at = 0; at < data.size(); at += 1000) {
            ASSERT_TRUE(sink.append(data.data() + at, std::min<std::size_t>(1000, data.size() - at)));
        }
        auto store = sink.finish();
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->view() == data) << c.name;
        EXPECT_EQ(admission.held(BodyPool::Memory), c.memoryWhileAlive) << c.name;
        EXPECT_EQ(admission.held(BodyPool::Spool, "ann"), c.spoolWhileAlive) << c.name;
        // Holds for spooled bodies as well: while the store is alive and readable, its file has no
        // entry in the directory.
        EXPECT_TRUE(dir.list().empty()) << c.name;
    }
    // The sink and the store both ended with the block above, so whatever they counted must be
    // back in the pools.
    EXPECT_EQ(admission.held(BodyPool::Memory), 0u) << c.name;
    EXPECT_EQ(admission.held(BodyPool::Spool), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SinkSizes,
                         ::testing::Values(SinkCase{"smallWithLength", 3000, 3000, 3000, 0},
                                           SinkCase{"smallChunked", std::nullopt, 3000, 4096, 0},
                                           SinkCase{"largeWithLength", 10000, 10000, 0, 10000},
                                           SinkCase{"chunkedOutgrowsMemory", std::nullopt, 10000, 0, 10000},
                                           SinkCase{"empty", std::nullopt, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BodySink, MemoryGrowsWithTheBytesThatCame) {
    BodyAdmission admission;
    BodySink sink(admission.open(kAnn, nullptr), 1 << 20, 64 * 1024);
    ASSERT_TRUE(sink.append("x", 1));
    EXPECT_EQ(admission.held(BodyPool::Memory), 4096u);  // the first step, not the 64 KiB announced
    std::string more(5000, 'y');
    // 5001 bytes in all no longer fit the first 4096, so a second step is taken and the count
    // becomes 8192.
    ASSERT_TRUE(sink.append(more.data(), more.size()));
    EXPECT_EQ(admission.held(BodyPool::Memory), 8192u);
}

TEST(BodySink, ABodyThePoolsCannotTakeFailsAndKeepsNothing) {
    // A clock that stands still: both bodies arrive at once, at like pace.
    BodyAdmission admission(BodyLimits{.memoryLimit = 5000, .memoryShare = 5000},
                            [] { return std::chrono::steady_clock::time_point{}; });
    // The memory pool has 5000 bytes for everyone. Ann's 4000 leave 1000, too few for the 2000 Bob
    // sends next.
    BodySink first(admission.open(kAnn, nullptr), 1 << 20, 4000);
    std::string piece(4000, 'a');
    ASSERT_TRUE(first.append(piece.data(), piece.size()));
    // Ann's one body is her first, no slower: it stays, and the newcomer's gives way.
    BodySink second(admission.open(kBob, nullptr), 1 << 20, std::nullopt);
    EXPECT_FALSE(second.append(piece.data(), 2000));
    EXPECT_EQ(second.failure(), BodySink::Failure::GaveWay);
    // The failure is final: a single byte is refused too, and finish() gives no store.
    EXPECT_FALSE(second.append("x", 1));
    EXPECT_EQ(second.finish(), nullptr);
    EXPECT_EQ(admission.held(BodyPool::Memory, "bob"), 0u);
}

TEST(BodySink, NoDescriptorForItsFileFailsTheBodyBeforeAFileIsMade) {
    testsupport::ScratchDir dir;
    BodyAdmission admission;
    // The callback stands for a process with no descriptor to spare. The 200-byte piece exceeds
    // the 100 bytes allowed in memory, so the sink must ask for one and gets an empty optional.
    BodySink sink(admission.open(kAnn, nullptr), 100, std::nullopt,
                  Spooling{dir.path(), [] { return std::optional<DescriptorCount::Held>(); }});
    std::string piece(200, 'a');
    EXPECT_FALSE(sink.append(piece.data(), piece.size()));
    EXPECT_EQ(sink.failure(), BodySink::Failure::NoStorage);
}

TEST(BodySink, ASpoolFileHoldsItsDescriptorUntilTheStoreGoes) {
    testsupport::ScratchDir dir;
    BodyAdmission admission;
    // Declared before the store, so that it is destroyed after it; the hold inside the store
    // counts itself out here.
    DescriptorCount descriptors;
    std::shared_ptr<const BodyStore> store;
    {
        BodySink sink(admission.open(kAnn, nullptr), 100, std::nullopt,
                      Spooling{dir.path(), [&] { return std::optional(descriptors.hold()); }});
        std::string piece(200, 'a');
        ASSERT_TRUE(sink.append(piece.data(), piece.size()));
        EXPECT_EQ(descriptors.held(), 1u);
        store = sink.finish();
    }
    ASSERT_NE(store, nullptr);
    // The sink is gone by now, so the one descriptor still counted belongs to the store.
    EXPECT_EQ(descriptors.held(), 1u);
    store.reset();
    EXPECT_EQ(descriptors.held(), 0u);
}

}  // namespace
}  // namespace auralcrate::http
