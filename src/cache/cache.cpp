/*
 * Holds string entries in one map behind a shared mutex: lookups copy the value out under the
 * shared lock, and changes take the exclusive one. Writes end in store, which stamps the entry
 * with the time and a new version. A reader that judges its copy stale after letting go of the
 * lock hands that version back, so only the very entry it saw is erased.
 */
#include "cache/cache.h"

#include <charconv>
#include <mutex>

namespace auralcrate::cache {

std::string recentHistoryKey(const std::string& userId) {
    return "user:" + userId + ":recent:v1";
}
std::string recommendationKey(const std::string& userId) {
    return "user:" + userId + ":rec:v1";
}

std::optional<std::string> Cache::get(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.value;
}

void Cache::set(const std::string& key, std::string value) {
    std::unique_lock lock(mutex_);
    store(key, std::move(value));
}

void Cache::remove(const std::string& key) {
    std::unique_lock lock(mutex_);
    entries_.erase(key);
}

std::optional<std::int64_t> Cache::getInt(const std::string& key) const {
    auto text = get(key);
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // from_chars accepts no leading plus, so one is stripped first: "+42" gives 42, while "++42"
    // is refused.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The error code catches text without digits and values beyond 64 bits; the end pointer
    // catches leftovers such as the "x" in "12x".
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void Cache::setInt(const std::string& key, std::int64_t value) {
    set(key, std::to_string(value));
}

void Cache::sweep() {
    std::unique_lock lock(mutex_);
    const std::int64_t now = clock_.nowSeconds();
    std::erase_if(entries_, [&](const auto& item) {
        const auto& [key, entry] = item;
        // An entry aged exactly 1800 seconds stays and one aged 1801 goes. Keys without the prefix
        // are never swept.
        return key.starts_with(kUserKeyPrefix) && entry.updatedAt > 0 &&
               now - entry.updatedAt > kSweepMaxAgeSeconds;
    });
}

std::optional<Cache::Entry> Cache::find(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void Cache::store(const std::string& key, std::string value) {
    entries_[key] = Entry{std::move(value), clock_.nowSeconds(), nextVersion_++};
}

void Cache::removeIfUnchanged(const std::string& key, std::uint64_t version) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    // Another thread may have written since the caller's find. If the caller saw version 7 and the
    // map now holds 8, the new entry stays.
    if (it != entries_.end() && it->second.version == version) entries_.erase(it);
}

std::int64_t Cache::elapsedMs(std::int64_t startNanos) const {
    return (clock_.nowNanos() - startNanos) / 1'000'000;
}

}  // namespace auralcrate::cache
