#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

#include "auth/password_gate.h"

namespace auralcrate::auth {
namespace {

TEST(PasswordGate, OnePartyHoldsAtMostItsShareAndOthersStillGetIn) {
    PasswordGate gate(4);
    ASSERT_EQ(gate.share(), 2u);
    auto first = gate.enter("guesser");
    std::optional<PasswordGate::Place> second = gate.enter("guesser");
    std::atomic<bool> thirdIn{false};
    auto third = std::async(std::launch::async, [&] {
        auto place = gate.enter("guesser");
        thirdIn = true;
    });
    // The other party's checks are not behind the guesser's third.
    auto bob = gate.enter("bob");
    auto carol = gate.enter("carol");
    EXPECT_FALSE(thirdIn.load());
    second.reset();
    third.get();
    EXPECT_TRUE(thirdIn.load());
}

TEST(PasswordGate, NoMoreChecksRunThanThereArePlaces) {
    PasswordGate gate(2, 2);
    auto a = gate.enter("a");
    std::optional<PasswordGate::Place> b = gate.enter("b");
    std::atomic<bool> cIn{false};
    auto c = std::async(std::launch::async, [&] {
        auto place = gate.enter("c");
        cIn = true;
    });
    EXPECT_FALSE(cIn.load());
    b.reset();
    c.get();
    EXPECT_TRUE(cIn.load());
}

}  // namespace
}  // namespace auralcrate::auth
