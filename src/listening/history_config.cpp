/*
 * Turns the stored day settings into a recent window and a whole history window.
 */
#include "listening/history_config.h"

#include <algorithm>

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kDefaultRecencyDays = 14;

}  // namespace

HistoryConfig loadHistoryConfig(config::SettingsStore& settings) {
    HistoryConfig config;
    config::Settings values;
    if (!settings.get(values)) return config;
    const std::int64_t recency =
        values.recencyWeightDays <= 0 ? kDefaultRecencyDays : values.recencyWeightDays;
    const std::int64_t window = values.recHistoryWindowDays <= 0 ? recency : values.recHistoryWindowDays;
    // A window of 30 with a recency of 14 gives recentDays 14 and historyDays 30; a window of 10
    // gives 10 for both.
    config.recentDays = std::min(window, recency);
    config.historyDays = window;
    return config;
}

}  // namespace auralcrate::listening
