// What tests look at inside the Cache: an entry with the time of its last
// write or touch, whatever its kind, and without the expiry the getters apply.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>

#include "cache/cache.h"

namespace auralcrate::cache {

struct TimedValue {
    std::string value;
    std::int64_t updatedAt = 0;
};

struct CacheProbe {
    static std::optional<TimedValue> entry(const Cache& cache, const std::string& key) {
        std::shared_lock lock(cache.mutex_);
        auto it = cache.entries_.find(key);
        if (it == cache.entries_.end()) return std::nullopt;
        return TimedValue{it->second.value, it->second.updatedAt};
    }
};

}  // namespace auralcrate::cache
