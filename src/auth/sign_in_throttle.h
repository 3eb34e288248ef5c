// Slows password guessing down: every failed sign-in is counted against the
// account and the client address it came from together, and against the
// address alone (a guesser who tries many accounts). Past a few free
// failures each further try must wait a time that doubles with every
// failure; a try within that wait is refused without checking the password,
// so guessing costs the guesser time and the server no hash. The right
// password from another address still gets in: only the pair of the guessed
// account and the guessing address is slowed, and the address's own count
// starts later.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/clock.h"

namespace auralcrate::auth {

// Failed sign-ins allowed at once for one account from one address, and for
// one address across accounts (a household shares an address).
inline constexpr std::uint32_t kFreeFailuresPerAccount = 5;
inline constexpr std::uint32_t kFreeFailuresPerAddress = 20;
// The first wait after the free failures, doubled by each failure after it.
inline constexpr std::int64_t kFirstSignInWaitSeconds = 1;
inline constexpr std::int64_t kLongestSignInWaitSeconds = 300;
// A count with no failure for this long starts again from nothing.
inline constexpr std::int64_t kSignInFailuresForgottenAfterSeconds = 3600;
// Counts kept at most; the one failed longest ago goes first.
inline constexpr std::size_t kSignInCountsKept = 65536;

class SignInThrottle {
public:
    explicit SignInThrottle(const Clock& clock, std::size_t kept = kSignInCountsKept)
        : clock_(clock), kept_(kept) {}
    SignInThrottle(const SignInThrottle&) = delete;
    SignInThrottle& operator=(const SignInThrottle&) = delete;

    // Seconds this sign-in must still wait; 0 when it may be checked now,
    // and then it counts as failed until succeeded() says otherwise, so
    // tries sent all at once are counted before any of them is checked.
    std::int64_t admit(std::string_view username, std::string_view address);
    // An admitted password was right: the account's count from this address
    // goes, and the address's count takes the try back.
    void succeeded(std::string_view username, std::string_view address);

private:
    struct Count {
        std::uint32_t failures = 0;
        std::int64_t lastFailureNanos = 0;
        std::int64_t blockedUntilNanos = 0;
        std::list<std::string>::iterator age;  // place in ages_
    };

    // Under mutex_: the key's count, forgotten when it is old.
    Count* findLocked(const std::string& key, std::int64_t nowNanos);
    std::int64_t waitLocked(const std::string& key, std::int64_t nowNanos);
    void failLocked(const std::string& key, std::uint32_t freeFailures, std::int64_t nowNanos);

    const Clock& clock_;
    const std::size_t kept_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> counts_;
    std::list<std::string> ages_;  // keys, the one failed longest ago first
};

}  // namespace auralcrate::auth
