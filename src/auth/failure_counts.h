// Failed sign-ins counted per key (a digest of what they are counted
// against), with the wait each count imposes: past its free failures every
// further try must wait a time that doubles with every failure. A count with
// no failure for an hour starts again from nothing.
//
// A bounded table makes room for a new count by dropping a forgotten one,
// else the one with the fewest failures (the oldest of those) among the
// counts still below their free failures. A count that has reached them
// (blocked now, or between its waits) never gives way to another, so no
// flood of new keys can free a blocked one; when every kept count has, the
// new key is not counted until one is forgotten.
//
// Not locked: its owner locks around every call.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace auralcrate::auth {

// The first wait after the free failures, doubled by each failure after it.
inline constexpr std::int64_t kFirstSignInWaitSeconds = 1;
inline constexpr std::int64_t kLongestSignInWaitSeconds = 300;
// A count with no failure for this long starts again from nothing.
inline constexpr std::int64_t kSignInFailuresForgottenAfterSeconds = 3600;

class FailureCounts {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    FailureCounts(std::uint32_t freeFailures, std::size_t kept) : free_(freeFailures), kept_(kept) {}
    FailureCounts(const FailureCounts&) = delete;
    FailureCounts& operator=(const FailureCounts&) = delete;

    // Seconds the key must still wait; 0 when a try may be checked now.
    std::int64_t waitSeconds(const std::string& key, std::int64_t nowNanos);
    // One more failure for the key (unless there is no room for a new count).
    void fail(const std::string& key, std::int64_t nowNanos);
    // One failure fewer, its wait shortened to match; a count of none goes.
    void takeBack(const std::string& key, std::int64_t nowNanos);
    void forget(const std::string& key);

    std::size_t size() const { return counts_.size(); }

private:
    struct Count {
        std::uint32_t failures = 0;
        std::int64_t lastFailureNanos = 0;
        std::int64_t blockedUntilNanos = 0;
        std::list<std::string>::iterator age;  // place in ages_
    };
    // Counts below their free failures: the fewest failures first, then the
    // one failed longest ago.
    using Giving = std::tuple<std::uint32_t, std::int64_t, std::string>;

    // The key's count, dropped (and nullptr) when it is forgotten.
    Count* find(const std::string& key, std::int64_t nowNanos);
    bool forgotten(const Count& count, std::int64_t nowNanos) const;
    bool mayGiveWay(const Count& count) const { return count.failures < free_; }
    void erase(std::unordered_map<std::string, Count>::iterator it);
    // Drops one count to make room; false when none may go.
    bool makeRoom(std::int64_t nowNanos);

    const std::uint32_t free_;
    const std::size_t kept_;
    std::unordered_map<std::string, Count> counts_;
    std::list<std::string> ages_;  // keys, the one failed longest ago first
    std::set<Giving> giving_;
};

}  // namespace auralcrate::auth
