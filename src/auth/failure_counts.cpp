/*
 * Three containers describe the same counts and must change together: a map by key, a list ordered
 * by latest failure, and a set of those that may be dropped for a new key. Lookups go through
 * find, which drops a forgotten count on the way, so expiry needs no timer. The set's entries copy
 * a count's failures and time, so an entry is taken out under the old values before either changes
 * and put back under the new ones.
 */
#include "auth/failure_counts.h"

#include <algorithm>

namespace auralcrate::auth {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// With 5 free failures, the 5th failure waits 1 s, the 6th 2 s, the 13th 256 s, and the 14th 300 s
// instead of 512. Capping the doublings at 20 keeps the shift within range however high the count
// climbs.
std::int64_t waitAfter(std::uint32_t failures, std::uint32_t freeFailures) {
    if (failures < freeFailures) return 0;
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - freeFailures, 20);
    return std::min(kFirstSignInWaitSeconds << doublings, kLongestSignInWaitSeconds);
}

std::int64_t secondsUntil(std::int64_t untilNanos, std::int64_t nowNanos) {
    if (untilNanos <= nowNanos) return 0;
    // Rounded up, so a key with one nanosecond left is told 1 and not 0, which would mean it may
    // try now.
    return (untilNanos - nowNanos + kNanosPerSecond - 1) / kNanosPerSecond;
}

}  // namespace

bool FailureCounts::forgotten(const Count& count, std::int64_t nowNanos) const {
    return nowNanos - count.lastFailureNanos >= kSignInFailuresForgottenAfterSeconds * kNanosPerSecond &&
           count.blockedUntilNanos <= nowNanos;
}

void FailureCounts::erase(std::unordered_map<std::string, Count>::iterator it) {
    // The set and list entries are found through the map's entry, so that one goes last.
    if (mayGiveWay(it->second)) giving_.erase({it->second.failures, it->second.lastFailureNanos, it->first});
    ages_.erase(it->second.age);
    counts_.erase(it);
}

FailureCounts::Count* FailureCounts::find(const std::string& key, std::int64_t nowNanos) {
    auto it = counts_.find(key);
    if (it == counts_.end()) return nullptr;
    if (forgotten(it->second, nowNanos)) {
        erase(it);
        return nullptr;
    }
    return &it->second;
}

std::int64_t FailureCounts::waitSeconds(const std::string& key, std::int64_t nowNanos) {
    const Count* count = find(key, nowNanos);
    return count == nullptr ? 0 : secondsUntil(count->blockedUntilNanos, nowNanos);
}

bool FailureCounts::makeRoom(std::int64_t nowNanos) {
    if (!ages_.empty()) {
        // While times do not run backwards, no count is older than the front one: if it is not
        // forgotten, none is.
        auto oldest = counts_.find(ages_.front());
        if (forgotten(oldest->second, nowNanos)) {
            erase(oldest);
            return true;
        }
    }
    if (giving_.empty()) return false;
    erase(counts_.find(std::get<2>(*giving_.begin())));
    return true;
}

void FailureCounts::fail(const std::string& key, std::int64_t nowNanos) {
    Count* count = find(key, nowNanos);
    if (count == nullptr) {
        if (counts_.size() >= kept_ && !makeRoom(nowNanos)) return;
        count = &counts_[key];
        count->age = ages_.insert(ages_.end(), key);
    } else {
        if (mayGiveWay(*count)) giving_.erase({count->failures, count->lastFailureNanos, key});
        ages_.splice(ages_.end(), ages_, count->age);
    }
    ++count->failures;
    count->lastFailureNanos = nowNanos;
    count->blockedUntilNanos = nowNanos + waitAfter(count->failures, free_) * kNanosPerSecond;
    if (mayGiveWay(*count)) giving_.insert({count->failures, count->lastFailureNanos, key});
}

void FailureCounts::takeBack(const std::string& key, std::int64_t nowNanos) {
    Count* count = find(key, nowNanos);
    if (count == nullptr) return;
    if (count->failures <= 1) {
        erase(counts_.find(key));
        return;
    }
    if (mayGiveWay(*count)) giving_.erase({count->failures, count->lastFailureNanos, key});
    --count->failures;
    // Measured from the last failure, not from now: with 5 free, going from 7 failures to 6 turns
    // 4 s after that failure into 2 s after it. The time of the failure stays, and so does the
    // key's place in ages_.
    count->blockedUntilNanos = count->lastFailureNanos + waitAfter(count->failures, free_) * kNanosPerSecond;
    if (mayGiveWay(*count)) giving_.insert({count->failures, count->lastFailureNanos, key});
}

void FailureCounts::forget(const std::string& key) {
    if (auto it = counts_.find(key); it != counts_.end()) erase(it);
}

}  // namespace auralcrate::auth
