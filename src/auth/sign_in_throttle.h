// Slows password guessing down without locking a household out. A browser
// that has signed in to an account carries a device mark for it
// (auth/device_marks.h); a sign-in with a valid mark for its account is
// counted against that mark alone, so a stolen laptop locks out only itself
// and nobody else's failures slow the household's own browsers. A sign-in
// without one is counted against the account for all unmarked clients
// together, whatever their addresses, and against its client address (a
// guesser who tries many accounts). Past a few free failures each further
// try must wait a time that doubles with every failure; a try within that
// wait is refused without checking the password, so guessing costs the
// guesser time and the server no hash.
//
// The accounts' counts are kept only for names that exist (a try for an
// unknown name is counted against its address only), so they are bounded by
// the accounts and nothing pushes them out; the tables of addresses and
// marks are bounded and never let a blocked count give way
// (auth/failure_counts.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "auth/failure_counts.h"
#include "auth/sign_in_outcome.h"
#include "support/clock.h"

namespace auralcrate::auth {

// Failed sign-ins allowed at once for one account from its unmarked clients
// together, and for one device mark; and for one address across accounts
// (a household shares an address).
inline constexpr std::uint32_t kFreeFailuresPerAccount = 5;
inline constexpr std::uint32_t kFreeFailuresPerAddress = 20;
// Counts kept at most in each of the tables of addresses and of marks.
inline constexpr std::size_t kSignInCountsKept = 65536;

struct SignInTry {
    std::string_view username;
    std::string_view address;
    // The nonce of the request's valid device mark for this account; ""
    // when it carries none.
    std::string_view mark;
};

class SignInThrottle {
public:
    explicit SignInThrottle(const Clock& clock, std::size_t kept = kSignInCountsKept)
        : clock_(clock),
          marks_(kFreeFailuresPerAccount, kept),
          accounts_(kFreeFailuresPerAccount, FailureCounts::kUnbounded),
          addresses_(kFreeFailuresPerAddress, kept) {}
    SignInThrottle(const SignInThrottle&) = delete;
    SignInThrottle& operator=(const SignInThrottle&) = delete;

    // What an admitted try was counted against (digests; "" where it was not).
    struct Counted {
        std::string mark;
        std::string account;
        std::string address;
    };
    struct Admission {
        // Seconds the try must still wait; 0 when it may be checked now.
        std::int64_t waitSeconds = 0;
        Counted counted;
    };

    // An admitted try counts as failed until it is settled, so tries sent
    // all at once are counted before any of them is checked.
    Admission admit(const SignInTry& attempt);
    // What the check found. A success clears its mark's count and takes its
    // own try back from the account and the address (others' failures stay);
    // a wrong password keeps every count; an unknown name keeps the address's
    // only; a failure of the server's own takes the try back everywhere.
    void settle(const Counted& counted, SignInOutcome outcome);

private:
    const Clock& clock_;
    std::mutex mutex_;
    FailureCounts marks_;
    FailureCounts accounts_;
    FailureCounts addresses_;
};

}  // namespace auralcrate::auth
