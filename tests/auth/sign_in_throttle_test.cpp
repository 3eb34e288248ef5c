#include <gtest/gtest.h>

#include "auth/sign_in_throttle.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::auth {
namespace {

// Tries as fast as they come, each counted as failed (never settled); how
// many of them the throttle let through to a password check.
int admittedOf(SignInThrottle& throttle, int tries, const std::string& user, const std::string& address,
               const std::string& mark = "") {
    int admitted = 0;
    for (int i = 0; i < tries; ++i)
        admitted += throttle.admit({user, address, mark}).waitSeconds == 0 ? 1 : 0;
    return admitted;
}

// One try settled as the check found; the wait it met (0: it was checked).
std::int64_t tryAs(SignInThrottle& throttle, SignInOutcome outcome, const std::string& user,
                   const std::string& address, const std::string& mark = "") {
    auto admission = throttle.admit({user, address, mark});
    if (admission.waitSeconds == 0) throttle.settle(admission.counted, outcome);
    return admission.waitSeconds;
}

std::int64_t waitOf(SignInThrottle& throttle, const std::string& user, const std::string& address,
                    const std::string& mark = "") {
    return tryAs(throttle, SignInOutcome::Undecided, user, address, mark);
}

TEST(SignInThrottle, RapidGuessesAtOneAccountAreCheckedOnlyUpToTheFreeFailures) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "10.0.0.9"), static_cast<int>(kFreeFailuresPerAccount));
    EXPECT_EQ(throttle.admit({"alice", "10.0.0.9", ""}).waitSeconds, kFirstSignInWaitSeconds);
}

TEST(SignInThrottle, TheWaitDoublesWithEveryFailureUpToTheLongest) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    admittedOf(throttle, kFreeFailuresPerAccount, "alice", "10.0.0.9");
    std::int64_t expected = 0;
    for (int failure = 1; failure <= 12; ++failure) {
        expected = std::min(kFirstSignInWaitSeconds << (failure - 1), kLongestSignInWaitSeconds);
        EXPECT_EQ(throttle.admit({"alice", "10.0.0.9", ""}).waitSeconds, expected) << failure;
        clock.advanceSeconds(expected);
        // Once its wait has passed, the next try is checked (and fails again).
        ASSERT_EQ(throttle.admit({"alice", "10.0.0.9", ""}).waitSeconds, 0) << failure;
    }
    EXPECT_EQ(expected, kLongestSignInWaitSeconds);
}

TEST(SignInThrottle, AnAccountsUnmarkedClientsShareOneCountWhateverTheirAddresses) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    for (std::uint32_t i = 0; i < kFreeFailuresPerAccount; ++i)
        ASSERT_EQ(tryAs(throttle, SignInOutcome::WrongPassword, "alice", "10.0.0." + std::to_string(i)), 0);
    EXPECT_EQ(waitOf(throttle, "alice", "10.9.9.9"), kFirstSignInWaitSeconds);
    // Another account from the same addresses, and the account from a
    // browser with its mark, are not slowed.
    EXPECT_EQ(waitOf(throttle, "bob", "10.0.0.1"), 0);
    EXPECT_EQ(waitOf(throttle, "alice", "10.0.0.1", "alice's mark"), 0);
}

TEST(SignInThrottle, AMarkIsCountedAloneAndOnItsOwnCount) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    // A guesser without a mark has the account and the address slowed.
    admittedOf(throttle, 60, "alice", "10.0.0.9");
    for (int account = 0; account < 30; ++account)
        admittedOf(throttle, 1, "user" + std::to_string(account), "10.0.0.9");
    ASSERT_GT(waitOf(throttle, "alice", "10.0.0.9"), 0);
    ASSERT_GT(waitOf(throttle, "bob", "10.0.0.9"), 0);
    // The household's browser on the same address gets through; a mark that
    // keeps failing (a stolen laptop) is slowed on its own, not the others.
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "10.0.0.9", "laptop"),
              static_cast<int>(kFreeFailuresPerAccount));
    EXPECT_EQ(waitOf(throttle, "alice", "10.0.0.9", "laptop"), kFirstSignInWaitSeconds);
    EXPECT_EQ(waitOf(throttle, "alice", "10.0.0.9", "phone"), 0);
}

TEST(SignInThrottle, LongNamesAreCountedWholeAndApart) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    const std::string prefix(1 << 20, 'n');
    const int free = static_cast<int>(kFreeFailuresPerAccount);
    EXPECT_EQ(admittedOf(throttle, 20, prefix + "a", "10.0.0.9"), free);
    // Another name that only ends otherwise; the first from another address
    // meets the same count.
    EXPECT_EQ(admittedOf(throttle, 1, prefix + "b", "10.0.0.9"), 1);
    EXPECT_EQ(admittedOf(throttle, 1, prefix + "a", "10.0.0.1"), 0);
    // Name and address cannot trade bytes to meet an existing count.
    EXPECT_EQ(admittedOf(throttle, 1, "ab", "c"), 1);
    EXPECT_EQ(admittedOf(throttle, 20, "a", "bc"), free);
}

TEST(SignInThrottle, AnAddressGuessingManyAccountsIsSlowedAfterItsOwnFreeFailures) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    int admitted = 0;
    for (int account = 0; account < 100; ++account) {
        admitted +=
            throttle.admit({"user" + std::to_string(account), "10.0.0.9", ""}).waitSeconds == 0 ? 1 : 0;
    }
    EXPECT_EQ(admitted, static_cast<int>(kFreeFailuresPerAddress));
    EXPECT_EQ(throttle.admit({"someone", "10.0.0.8", ""}).waitSeconds, 0);
}

TEST(SignInThrottle, UnknownNamesCountAgainstTheirAddressOnly) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    // One name from many addresses: it has no account to slow.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(tryAs(throttle, SignInOutcome::UnknownName, "ghost", "10.1.0." + std::to_string(i)), 0)
            << i;
    EXPECT_EQ(waitOf(throttle, "ghost", "10.2.0.1"), 0);
    // Many names from one address: that address is slowed, for every account.
    for (std::uint32_t i = 0; i < kFreeFailuresPerAddress; ++i)
        ASSERT_EQ(tryAs(throttle, SignInOutcome::UnknownName, "nobody" + std::to_string(i), "10.3.0.1"), 0);
    EXPECT_EQ(waitOf(throttle, "alice", "10.3.0.1"), kFirstSignInWaitSeconds);
    EXPECT_EQ(waitOf(throttle, "alice", "10.3.0.2"), 0);
}

TEST(SignInThrottle, JunkForUnknownNamesCannotFlushABlock) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock, 64);
    // An account slowed by 11 failures from one address, and an address
    // slowed by failures for names that do not exist.
    for (int i = 0; i < 11; ++i) {
        tryAs(throttle, SignInOutcome::WrongPassword, "alice", "10.0.0.9");
        clock.advanceSeconds(waitOf(throttle, "alice", "10.0.0.9"));
    }
    tryAs(throttle, SignInOutcome::WrongPassword, "alice", "10.0.0.9");
    for (std::uint32_t i = 0; i < kFreeFailuresPerAddress; ++i)
        tryAs(throttle, SignInOutcome::UnknownName, "nobody" + std::to_string(i), "10.0.0.8");
    // 64,000 failures for unknown names from 3,200 other addresses, far more
    // addresses than the table keeps.
    for (int address = 0; address < 3200; ++address) {
        const std::string from = "192.0.2." + std::to_string(address);
        for (int i = 0; i < 20; ++i)
            tryAs(throttle, SignInOutcome::UnknownName, "junk" + std::to_string(i), from);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(waitOf(throttle, "alice", "10.0.0.9"), 0) << i;
        EXPECT_GT(waitOf(throttle, "alice", "10.5.5.5"), 0) << i;
        EXPECT_GT(waitOf(throttle, "bob", "10.0.0.8"), 0) << i;
    }
}

TEST(SignInThrottle, ATrySettlesAsItsCheckFound) {
    struct Case {
        SignInOutcome outcome;
        // Unmarked tries still checked after it, before the account waits;
        // and tries with the mark.
        int accountTriesLeft;
        int markTriesLeft;
    };
    const int free = static_cast<int>(kFreeFailuresPerAccount);
    for (const Case& c : {Case{SignInOutcome::Succeeded, 1, free}, Case{SignInOutcome::WrongPassword, 0, 0},
                          Case{SignInOutcome::UnknownName, 1, 0}, Case{SignInOutcome::Undecided, 1, 1}}) {
        testsupport::ManualClock clock;
        SignInThrottle throttle(clock);
        for (int i = 0; i + 1 < free; ++i) {
            tryAs(throttle, SignInOutcome::WrongPassword, "alice", "10.0.0." + std::to_string(i));
            tryAs(throttle, SignInOutcome::WrongPassword, "alice", "10.0.0.1", "mark");
        }
        ASSERT_EQ(tryAs(throttle, c.outcome, "alice", "10.0.0.1"), 0);
        ASSERT_EQ(tryAs(throttle, c.outcome, "alice", "10.0.0.1", "mark"), 0);
        EXPECT_EQ(admittedOf(throttle, 60, "alice", "10.9.9.9"), c.accountTriesLeft)
            << static_cast<int>(c.outcome);
        EXPECT_EQ(admittedOf(throttle, 60, "alice", "10.0.0.1", "mark"), c.markTriesLeft)
            << static_cast<int>(c.outcome);
    }
}

TEST(SignInThrottle, ASuccessTakesItsTryBackFromTheAddress) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    for (std::uint32_t i = 0; i + 1 < kFreeFailuresPerAddress; ++i)
        tryAs(throttle, SignInOutcome::WrongPassword, "user" + std::to_string(i), "a");
    ASSERT_EQ(tryAs(throttle, SignInOutcome::Succeeded, "alice", "a"), 0);
    EXPECT_EQ(admittedOf(throttle, 60, "bob", "a"), 1);
}

TEST(SignInThrottle, OldFailuresAreForgotten) {
    testsupport::ManualClock clock;
    SignInThrottle throttle(clock);
    admittedOf(throttle, 60, "alice", "a");
    admittedOf(throttle, 60, "alice", "a", "mark");
    clock.advanceSeconds(kSignInFailuresForgottenAfterSeconds);
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "a"), static_cast<int>(kFreeFailuresPerAccount));
    EXPECT_EQ(admittedOf(throttle, 60, "alice", "a", "mark"), static_cast<int>(kFreeFailuresPerAccount));
}

}  // namespace
}  // namespace auralcrate::auth
