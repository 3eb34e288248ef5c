/*
 * Watches the size of the write-ahead log, on a timer or by direct calls to look, and truncates it
 * when it is large or has stopped growing.
 */
#include "db/log_keeper.h"

#include <sys/stat.h>

#include "support/log.h"

namespace auralcrate::db {

std::int64_t logSize(const Database& db) {
    struct stat st {};
    if (::stat((db.path() + "-wal").c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

LogKeeper::LogKeeper(Database& db, std::chrono::milliseconds interval) : db_(db) {
    if (interval.count() > 0) looking_.emplace(interval, [this] { (void)look(); });
}

std::int64_t LogKeeper::look() {
    const std::int64_t size = logSize(db_);
    const bool grown = size > kLogTruncateAbove;
    // A 4096-byte log is only remembered at the first look and truncated at the second if still
    // 4096.
    const bool settled = size > 0 && size == lastSize_;
    lastSize_ = size;
    if (!grown && !settled) return size;
    auto truncated = db_.truncateLog(kLogWaitForLong);
    if (!truncated) log::printf("Database: the log was not truncated: {}", truncated.error().message);
    // Measured again so that the next look compares with what the truncation left; after a failure
    // the unchanged size leads to another try.
    lastSize_ = logSize(db_);
    return lastSize_;
}

}  // namespace auralcrate::db
