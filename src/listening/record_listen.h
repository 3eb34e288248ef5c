// Recording one reported listen: whether it was a skip, its row in
// listening_history (a repeat of the same song within 60 seconds is not
// written again), and the user's recent-history and recommendation entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "listening/history.h"
#include "listening/listen_request.h"

namespace auralcrate::listening {

// A repeat of the same song by the same user within this many seconds
// writes no second row.
inline constexpr std::int64_t kDuplicateListenSeconds = 60;
// A listen shorter than half the song, and shorter than this, is a skip.
inline constexpr std::int64_t kSkipThresholdMs = 30000;

// What the report and the song's stored length say about the listen.
struct DerivedListen {
    std::int64_t durationMs = 0;
    std::int64_t listenedMs = 0;
    bool skipped = false;
    std::int64_t skipMs = 0;
};

// `songDurationSeconds` is the song's stored whole seconds.
DerivedListen deriveListen(const RecordListenRequest& request, std::int64_t songDurationSeconds);

enum class ListenOutcome {
    Recorded,      // written, or dropped as a repeat
    SongNotFound,  // no ready song with that id could be read
    Failed,        // the row could not be written; nothing else was done
};

// The user's stored listening mode, asked only when the report names none;
// "" when it cannot be read.
using StoredListeningMode = std::function<std::string()>;

// The request's song id must not be blank. The cache steps after the write
// only log their failures.
ListenOutcome recordListen(const History& history, const std::string& userId,
                           const RecordListenRequest& request,
                           const StoredListeningMode& storedListeningMode);

}  // namespace auralcrate::listening
