#include "auth/sign_in_throttle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace auralcrate::auth {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A count is keyed by a digest of what it counts, so a user name or
// forwarded address of any length keeps the same few bytes per count;
// length-prefixed, so no user name can make one key look like another.
std::string digestOf(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string accountKey(std::string_view username, std::string_view address) {
    return digestOf("account " + std::to_string(username.size()) + ":" + std::string(username) + " " +
                    std::string(address));
}

std::string addressKey(std::string_view address) {
    return digestOf("address " + std::string(address));
}

std::int64_t waitAfter(std::uint32_t failures, std::uint32_t freeFailures) {
    if (failures < freeFailures) return 0;
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - freeFailures, 20);
    return std::min(kFirstSignInWaitSeconds << doublings, kLongestSignInWaitSeconds);
}

std::int64_t secondsUntil(std::int64_t untilNanos, std::int64_t nowNanos) {
    if (untilNanos <= nowNanos) return 0;
    return (untilNanos - nowNanos + kNanosPerSecond - 1) / kNanosPerSecond;
}

}  // namespace

SignInThrottle::Count* SignInThrottle::findLocked(const std::string& key, std::int64_t nowNanos) {
    auto it = counts_.find(key);
    if (it == counts_.end()) return nullptr;
    if (nowNanos - it->second.lastFailureNanos >= kSignInFailuresForgottenAfterSeconds * kNanosPerSecond &&
        it->second.blockedUntilNanos <= nowNanos) {
        ages_.erase(it->second.age);
        counts_.erase(it);
        return nullptr;
    }
    return &it->second;
}

std::int64_t SignInThrottle::waitLocked(const std::string& key, std::int64_t nowNanos) {
    const Count* count = findLocked(key, nowNanos);
    return count == nullptr ? 0 : secondsUntil(count->blockedUntilNanos, nowNanos);
}

std::int64_t SignInThrottle::admit(std::string_view username, std::string_view address) {
    const std::int64_t now = clock_.nowNanos();
    const std::string account = accountKey(username, address);
    const std::string own = addressKey(address);
    std::lock_guard lock(mutex_);
    const std::int64_t wait = std::max(waitLocked(account, now), waitLocked(own, now));
    if (wait > 0) return wait;
    failLocked(account, kFreeFailuresPerAccount, now);
    failLocked(own, kFreeFailuresPerAddress, now);
    return 0;
}

void SignInThrottle::failLocked(const std::string& key, std::uint32_t freeFailures, std::int64_t nowNanos) {
    Count* count = findLocked(key, nowNanos);
    if (count == nullptr) {
        if (counts_.size() >= kept_ && !ages_.empty()) {
            counts_.erase(ages_.front());
            ages_.pop_front();
        }
        count = &counts_[key];
        count->age = ages_.insert(ages_.end(), key);
    } else {
        ages_.splice(ages_.end(), ages_, count->age);
    }
    ++count->failures;
    count->lastFailureNanos = nowNanos;
    count->blockedUntilNanos = nowNanos + waitAfter(count->failures, freeFailures) * kNanosPerSecond;
}

void SignInThrottle::succeeded(std::string_view username, std::string_view address) {
    const std::int64_t now = clock_.nowNanos();
    const std::string account = accountKey(username, address);
    const std::string own = addressKey(address);
    std::lock_guard lock(mutex_);
    if (Count* count = findLocked(account, now)) {
        ages_.erase(count->age);
        counts_.erase(account);
    }
    if (Count* count = findLocked(own, now); count != nullptr && count->failures > 0) {
        --count->failures;
        count->blockedUntilNanos =
            count->lastFailureNanos + waitAfter(count->failures, kFreeFailuresPerAddress) * kNanosPerSecond;
    }
}

}  // namespace auralcrate::auth
