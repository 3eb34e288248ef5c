#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include "auth/password_gate.h"
#include "http/turn_pool.h"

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

TEST(PasswordGate, ACheckWaitingForAPlaceLeavesItsHandlerThreadToOthers) {
    PasswordGate gate(1, 1);
    std::optional<PasswordGate::Place> taken = gate.enter("guesser");
    std::promise<void> waiting;
    std::promise<void> answered;
    auto done = answered.get_future();
    {
        // One handler thread, and a sign-in on it that must wait for a place.
        http::TurnPool handlers(1);
        handlers.submit("signing in", [&] {
            waiting.set_value();
            auto place = gate.enter("bob");
        });
        waiting.get_future().wait();
        handlers.submit("other", [&] { answered.set_value(); });
        // Bounded, so that a thread held by the wait fails the test instead of hanging it.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        taken.reset();
    }
}

}  // namespace
}  // namespace auralcrate::auth
