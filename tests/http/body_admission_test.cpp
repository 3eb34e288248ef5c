// The body policy's rules: what is counted, each party's share, and who
// gives way when a pool runs short.
#include "http/body_admission.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace auralcrate::http {
namespace {

constexpr BodyPool kMemory = BodyPool::Memory;

// Bodies opened by name, each remembering whether it was made to give way.
class Bodies {
public:
    explicit Bodies(BodyLimits limits) : admission(limits) {}

    BodyHold& open(const std::string& party, const std::string& name) {
        holds_.push_back(
            std::make_unique<BodyHold>(admission.open(party, [this, name] { ended.insert(name); })));
        return *holds_.back();
    }

    BodyAdmission admission;
    std::set<std::string> ended;

private:
    std::vector<std::unique_ptr<BodyHold>> holds_;
};

TEST(BodyAdmission, CountsWhatIsTakenAndGivesAllBackWhenTheBodyGoes) {
    BodyAdmission admission(BodyLimits{.memoryLimit = 1000, .spoolLimit = 8000});
    {
        BodyHold hold = admission.open("ann", nullptr);
        EXPECT_EQ(admission.held(kMemory), 0u);  // opened, nothing arrived yet
        ASSERT_TRUE(hold.take(kMemory, 200));
        ASSERT_TRUE(hold.take(BodyPool::Spool, 1500));
        hold.give(kMemory, 50);
        EXPECT_EQ(admission.held(kMemory, "ann"), 150u);
        EXPECT_EQ(admission.held(BodyPool::Spool, "ann"), 1500u);
        hold.complete();
        EXPECT_EQ(admission.held(kMemory), 150u);  // a complete body stays counted
    }
    EXPECT_EQ(admission.held(kMemory), 0u);
    EXPECT_EQ(admission.held(BodyPool::Spool), 0u);
}

TEST(BodyAdmission, SharesAreAQuarterOfEachPoolUnlessSet) {
    BodyAdmission defaults;
    EXPECT_EQ(defaults.limits().memoryShare, kDefaultBodyMemoryLimit / 4);
    EXPECT_EQ(defaults.limits().spoolShare, kDefaultSpoolLimit / 4);
    BodyAdmission set(BodyLimits{.memoryLimit = 1000, .memoryShare = 600});
    EXPECT_EQ(set.limits().memoryShare, 600u);
}

TEST(BodyAdmission, APartyPastItsShareLosesItsOwnNewestBody) {
    Bodies bodies(BodyLimits{.memoryLimit = 1000});  // a share of 250
    BodyHold& first = bodies.open("ann", "first");
    BodyHold& second = bodies.open("ann", "second");
    ASSERT_TRUE(first.take(kMemory, 100));
    ASSERT_TRUE(second.take(kMemory, 100));
    // The older body asks past the share: the newer one gives way for it.
    EXPECT_TRUE(first.take(kMemory, 100));
    EXPECT_EQ(bodies.ended, std::set<std::string>{"second"});
    EXPECT_EQ(bodies.admission.held(kMemory, "ann"), 200u);
    EXPECT_FALSE(second.take(kMemory, 1));  // ended: it takes nothing more
    // The newest asking past the share gives way itself (no callback: its
    // caller answers for it), and what it held is no longer counted.
    BodyHold& third = bodies.open("ann", "third");
    ASSERT_TRUE(third.take(kMemory, 40));
    EXPECT_FALSE(third.take(kMemory, 100));
    EXPECT_EQ(bodies.ended, std::set<std::string>{"second"});
    EXPECT_EQ(bodies.admission.held(kMemory, "ann"), 200u);
}

struct ShortCase {
    const char* name;
    // Bytes each body holds, by party, in opening order (party, body, bytes).
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> held;
    std::string askingParty;
    std::uint64_t asked;
    bool granted;
    std::set<std::string> ended;
};

class PoolShort : public ::testing::TestWithParam<ShortCase> {};

// A pool of 1000 bytes, shares of 600: once it is full, the party holding
// the most gives way with its newest body; another party's first body stays.
TEST_P(PoolShort, ThePartyHoldingTheMostGivesWay) {
    const ShortCase& c = GetParam();
    Bodies bodies(BodyLimits{.memoryLimit = 1000, .memoryShare = 600});
    for (const auto& [party, name, bytes] : c.held)
        ASSERT_TRUE(bodies.open(party, name).take(kMemory, bytes));
    BodyHold& asking = bodies.open(c.askingParty, "asking");
    EXPECT_EQ(asking.take(kMemory, c.asked), c.granted) << c.name;
    EXPECT_EQ(bodies.ended, c.ended) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PoolShort,
    ::testing::Values(ShortCase{"theBiggestHoldersNewestGoes",
                                {{"mal", "m1", 200},
                                 {"mal", "m2", 200},
                                 {"mal", "m3", 100},
                                 {"eve", "e1", 300},
                                 {"eve", "e2", 100}},
                                "bob",
                                150,
                                true,
                                {"m3"}},
                      ShortCase{"asManyAsNeededGo",
                                {{"mal", "m1", 100},
                                 {"mal", "m2", 200},
                                 {"mal", "m3", 50},
                                 {"mal", "m4", 50},
                                 {"eve", "e1", 450},
                                 {"eve", "e2", 50}},
                                "bob",
                                250,
                                true,
                                {"m4", "m3", "e2"}},
                      ShortCase{"aFirstBodyIsNeverTakenByAnother",
                                {{"mal", "m1", 500}, {"eve", "e1", 400}, {"eve", "e2", 100}},
                                "bob",
                                100,
                                true,
                                {"e2"}},
                      ShortCase{"onlyFirstBodiesLeft: the newcomer waits its turn",
                                {{"mal", "m1", 500}, {"eve", "e1", 500}},
                                "bob",
                                100,
                                false,
                                {}},
                      ShortCase{"theAskingPartyHoldingTheMostGivesWayItself",
                                {{"bob", "b1", 500}, {"mal", "m1", 250}, {"mal", "m2", 200}},
                                "bob",
                                100,
                                false,
                                {}},
                      ShortCase{
                          "firstAmongEqualsTheAskingParty",
                          {{"bob", "b1", 250}, {"bob", "b2", 250}, {"mal", "m1", 250}, {"mal", "m2", 250}},
                          "bob",
                          100,
                          false,
                          {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find(':'));
    });

TEST(BodyAdmission, ACompleteBodyNeverGivesWay) {
    Bodies bodies(BodyLimits{.memoryLimit = 1000, .memoryShare = 600});
    BodyHold& done = bodies.open("mal", "done");
    BodyHold& more = bodies.open("mal", "more");
    ASSERT_TRUE(done.take(kMemory, 300));
    ASSERT_TRUE(more.take(kMemory, 300));
    done.complete();
    ASSERT_TRUE(bodies.open("eve", "e1").take(kMemory, 400));
    // Mal holds the most; his unfinished body goes, not the one his handler has.
    EXPECT_TRUE(bodies.open("bob", "asking").take(kMemory, 200));
    EXPECT_EQ(bodies.ended, std::set<std::string>{"more"});
    EXPECT_EQ(bodies.admission.held(kMemory, "mal"), 300u);
}

}  // namespace
}  // namespace auralcrate::http
