#include <gtest/gtest.h>

#include "auth/sign_in_throttle.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::auth {
namespace {

// Tries as fast as they come; how many of them the throttle let through to a
// password check.
int admittedOf(SignInThrottle& throttle, int tries, const std::string& user, const std::string& address) {
    int admitted = 0;
    for (int i = 0; i < tries; ++i) admitted += throttle.admit(user, address) == 0 ? 1 : 0;
    return admitted;
}

TEST(SignInThrottle, RapidGuessesAtOneAccountAreCheckedOnlyUpToTheFreeFailures) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "10.0.0.9"), static_cast<int>(kFreeFailuresPerAccount));
    EXPECT_EQ(throttle.admit("alice", "10.0.0.9"), kFirstSignInWaitSeconds);
}

TEST(SignInThrottle, TheWaitDoublesWithEveryFailureUpToTheLongest) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    admittedOf(throttle, kFreeFailuresPerAccount, "alice", "10.0.0.9");
    std::int64_t expected = 0;
    for (int failure = 1; failure <= 12; ++failure) {
        expected = std::min(kFirstSignInWaitSeconds << (failure - 1), kLongestSignInWaitSeconds);
        EXPECT_EQ(throttle.admit("alice", "10.0.0.9"), expected) << failure;
        clock.advanceSeconds(expected);
        // Once its wait has passed, the next try is checked (and fails again).
        ASSERT_EQ(throttle.admit("alice", "10.0.0.9"), 0) << failure;
    }
    EXPECT_EQ(expected, kLongestSignInWaitSeconds);
}

TEST(SignInThrottle, OthersAreNotSlowedByOnesGuessing) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    admittedOf(throttle, 60, "alice", "10.0.0.9");
    // The right password from elsewhere, and another account from the same address.
    EXPECT_EQ(throttle.admit("alice", "10.0.0.1"), 0);
    EXPECT_EQ(throttle.admit("bob", "10.0.0.9"), 0);
}

TEST(SignInThrottle, LongNamesAreCountedWholeAndApart) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    const std::string prefix(1 << 20, 'n');
    const int free = static_cast<int>(kFreeFailuresPerAccount);
    EXPECT_EQ(admittedOf(throttle, 20, prefix + "a", "10.0.0.9"), free);
    // Another name that only ends otherwise, and the first from another address.
    EXPECT_EQ(admittedOf(throttle, 1, prefix + "b", "10.0.0.9"), 1);
    EXPECT_EQ(admittedOf(throttle, 1, prefix + "a", "10.0.0.1"), 1);
    // Name and address cannot trade bytes to meet an existing count.
    EXPECT_EQ(admittedOf(throttle, 1, "ab", "c"), 1);
    EXPECT_EQ(admittedOf(throttle, 20, "a", "bc"), free);
}

TEST(SignInThrottle, AnAddressGuessingManyAccountsIsSlowedAfterItsOwnFreeFailures) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    int admitted = 0;
    for (int account = 0; account < 100; ++account) {
        admitted += throttle.admit("user" + std::to_string(account), "10.0.0.9") == 0 ? 1 : 0;
    }
    EXPECT_EQ(admitted, static_cast<int>(kFreeFailuresPerAddress));
    EXPECT_EQ(throttle.admit("someone", "10.0.0.8"), 0);
}

TEST(SignInThrottle, ASuccessClearsTheAccountsCountAndTakesTheAddressTryBack) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    for (std::uint32_t i = 0; i + 1 < kFreeFailuresPerAccount; ++i)
        ASSERT_EQ(throttle.admit("alice", "a"), 0);
    ASSERT_EQ(throttle.admit("alice", "a"), 0);
    throttle.succeeded("alice", "a");
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "a"), static_cast<int>(kFreeFailuresPerAccount));
}

TEST(SignInThrottle, OldFailuresAreForgotten) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    admittedOf(throttle, 60, "alice", "a");
    clock.advanceSeconds(kSignInFailuresForgottenAfterSeconds);
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "a"), static_cast<int>(kFreeFailuresPerAccount));
}

TEST(SignInThrottle, KeepsABoundedNumberOfCountsDroppingTheOldest) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock, 4);
    admittedOf(throttle, 60, "alice", "a");  // two counts: the account's and the address's
    clock.advanceSeconds(1);
    admittedOf(throttle, 1, "bob", "b");
    admittedOf(throttle, 1, "carol", "c");  // alice's two go to make room
    EXPECT_EQ(throttle.admit("alice", "a"), 0);
}

}  // namespace
}  // namespace auralcrate::auth
