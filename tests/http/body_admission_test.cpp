// The body policy's rules: what is counted, each party's share, the part
// the signed-out parties share, and who gives way when a pool runs short.
#include "http/body_admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace auralcrate::http {
namespace {

constexpr BodyPool kMemory = BodyPool::Memory;

// Bodies opened by name on a clock of the test's, each remembering whether
// it was made to give way.
class Bodies {
public:
    explicit Bodies(BodyLimits limits) : admission(limits, [this] { return now; }) {}

    BodyHold& open(const std::string& party, const std::string& name, bool signedIn = true) {
        holds_.push_back(std::make_unique<BodyHold>(
            admission.open(RequestParty{party, signedIn}, [this, name] { ended.insert(name); })));
        return *holds_.back();
    }

    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    BodyAdmission admission;
    std::set<std::string> ended;

private:
    std::vector<std::unique_ptr<BodyHold>> holds_;
};

TEST(BodyAdmission, CountsWhatIsTakenAndGivesAllBackWhenTheBodyGoes) {
    BodyAdmission admission(BodyLimits{.memoryLimit = 1000, .spoolLimit = 8000});
    {
        BodyHold hold = admission.open(RequestParty{"ann", true}, nullptr);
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

// Held bodies keep no record of their pace here (nothing arrived): none is
// slower than another, and the rules among bodies of like pace decide.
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

TEST(BodyAdmission, SignedOutPartiesTogetherHoldAtMostHalfOfAPool) {
    Bodies bodies(BodyLimits{.memoryLimit = 1000, .memoryShare = 1000});
    ASSERT_TRUE(bodies.open("192.0.2.1", "a1", false).take(kMemory, 400));
    ASSERT_TRUE(bodies.open("192.0.2.2", "a2", false).take(kMemory, 100));
    // Half is held by the signed-out: a third address gives way itself, of
    // like pace; a signed-in party still finds the other half.
    BodyHold& third = bodies.open("192.0.2.3", "a3", false);
    EXPECT_FALSE(third.take(kMemory, 1));
    EXPECT_TRUE(bodies.open("bob", "b1").take(kMemory, 500));
    EXPECT_TRUE(bodies.ended.empty());
    EXPECT_EQ(bodies.admission.heldSignedOut(kMemory), 500u);
    EXPECT_EQ(bodies.admission.held(kMemory), 1000u);
}

struct Held {
    std::string party;
    std::string name;
    bool signedIn;
    std::uint64_t bytes;     // taken
    std::uint64_t received;  // arrived, for its pace
    int openedAgoMs;         // before the asking body
    bool complete = false;
};

struct PaceCase {
    const char* name;
    std::vector<Held> held;  // oldest first
    Held asking;             // its bytes are asked for at once, `received` come
    bool granted;
    std::set<std::string> ended;
};

class ByPace : public ::testing::TestWithParam<PaceCase> {};

// A pool of 1000 bytes, shares of 600, the signed-out parties' part 500:
// bodies are judged by what they received against their age, and a slow one
// gives way for a body at least four times as fast, a first body too.
TEST_P(ByPace, ASlowBodyGivesWayForOneThatIsArriving) {
    const PaceCase& c = GetParam();
    Bodies bodies(BodyLimits{.memoryLimit = 1000, .memoryShare = 600});
    const auto asked = bodies.now;
    for (const Held& h : c.held) {
        bodies.now = asked - std::chrono::milliseconds(h.openedAgoMs);
        BodyHold& hold = bodies.open(h.party, h.name, h.signedIn);
        hold.arrived(h.received);
        ASSERT_TRUE(hold.take(kMemory, h.bytes)) << c.name << ": " << h.name;
        if (h.complete) hold.complete();
    }
    bodies.now = asked;
    BodyHold& asking = bodies.open(c.asking.party, c.asking.name, c.asking.signedIn);
    asking.arrived(c.asking.received);
    EXPECT_EQ(asking.take(kMemory, c.asking.bytes), c.granted) << c.name;
    EXPECT_EQ(bodies.ended, c.ended) << c.name;
}

// A trickle: 600 bytes in 60 s, 10 B/s. Arriving: its bytes at once,
// judged over a millisecond (200 bytes: 200,000 B/s).
INSTANTIATE_TEST_SUITE_P(
    Table, ByPace,
    ::testing::Values(
        PaceCase{"slowFirstBodiesGiveWayBeforeASignedInBodyIsRefused",
                 {{"mal", "m1", true, 500, 600, 60'000}, {"eve", "e1", true, 400, 400, 1'000}},
                 {"bob", "asking", true, 200, 200, 0},
                 true,
                 {"m1"}},
        PaceCase{"asManySlowAsNeededTheSlowestFirst",
                 {{"mal", "m1", true, 300, 300, 60'000},
                  {"ida", "i1", true, 300, 600, 60'000},
                  {"eve", "e1", true, 300, 300, 1'000}},
                 {"bob", "asking", true, 500, 500, 0},
                 true,
                 {"m1", "i1"}},
        PaceCase{"aSignedInBodyIsAnsweredBesideACrowdOfSignedOutFirstBodies",
                 {{"192.0.2.1", "a1", false, 100, 600, 60'000},
                  {"192.0.2.2", "a2", false, 100, 600, 50'000},
                  {"192.0.2.3", "a3", false, 100, 600, 40'000},
                  {"192.0.2.4", "a4", false, 100, 600, 30'000},
                  {"192.0.2.5", "a5", false, 100, 600, 20'000},
                  {"mal", "m1", true, 500, 500, 0}},
                 {"bob", "asking", true, 150, 150, 0},
                 true,
                 {"a1", "a2"}},
        PaceCase{"aSignedOutNewcomerEndsTheSlowestSignedOutBodyNotASignedInOne",
                 {{"mal", "m1", true, 400, 400, 100'000},
                  {"192.0.2.2", "a2", false, 250, 600, 60'000},
                  {"192.0.2.1", "a1", false, 250, 600, 30'000}},
                 {"192.0.2.3", "asking", false, 100, 100, 0},
                 true,
                 {"a2"}},
        PaceCase{"aSlowSignedOutNewcomerGivesWayItself",
                 {{"192.0.2.1", "a1", false, 250, 250, 1'000}, {"192.0.2.2", "a2", false, 250, 250, 1'000}},
                 {"192.0.2.3", "asking", false, 100, 0, 0},
                 false,
                 {}},
        PaceCase{"aBodyLessThanFourTimesSlowerStays: the first bodies are spared",
                 {{"mal", "m1", true, 500, 500, 10}, {"eve", "e1", true, 500, 500, 10}},
                 {"bob", "asking", true, 100, 150, 0},
                 false,
                 {}},
        PaceCase{"aCompleteBodyStaysHoweverSlow",
                 {{"mal", "m1", true, 500, 100, 60'000, true}, {"eve", "e1", true, 400, 400, 60'000}},
                 {"bob", "asking", true, 200, 200, 0},
                 true,
                 {"e1"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find(':'));
    });

}  // namespace
}  // namespace auralcrate::http
