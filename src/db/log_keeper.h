// Keeps the write-ahead log small under steady reads. SQLite's own
// checkpoints after commits are passive: with reads always overlapping, none
// completes and the log never starts over, so it grows with every write. A
// look now and then truncates it when it has grown past a bound, and when it
// holds anything and has not grown since the last look (the load ended).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "db/database.h"
#include "support/periodic_task.h"

namespace auralcrate::db {

// How often the log is looked at.
inline constexpr std::chrono::milliseconds kLogLookInterval{2000};
// A log past this is truncated at the next look, however busy the readers.
inline constexpr std::int64_t kLogTruncateAbove = 8 * 1024 * 1024;
// How long a truncation holds new long statements back for those running.
inline constexpr std::chrono::milliseconds kLogWaitForLong{1000};

class LogKeeper {
public:
    // Looks every interval on a thread of its own; never with a zero interval
    // (tests call look() themselves). The database outlives the keeper.
    explicit LogKeeper(Database& db, std::chrono::milliseconds interval = kLogLookInterval);

    // One look; the size of the log after it (-1 when there is none).
    std::int64_t look();

private:
    Database& db_;
    std::int64_t lastSize_ = -1;
    std::optional<support::PeriodicTask> looking_;  // last: started after what it uses
};

// The size of the database's -wal file; -1 when there is none.
std::int64_t logSize(const Database& db);

}  // namespace auralcrate::db
