/*
 * Records one reported listen. The song's stored length is looked up first, deriveListen then
 * settles length, listened time and skip from the report and that length, and a single statement
 * writes the row unless it repeats a recent one. Only after that are the recent-history and
 * recommendation caches brought up to date, so a failed write leaves them untouched.
 */
#include "listening/record_listen.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "listening/recent_history.h"
#include "support/log.h"
#include "support/saturating.h"
#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kMillisPerSecond = 1000;
// The most that whole seconds can hide: a song of 200,999 ms is stored as 200 seconds.
constexpr std::int64_t kStoredLengthCutMs = kMillisPerSecond - 1;

// Zero and negative numbers from the report count as not sent.
std::optional<std::int64_t> positive(const std::optional<std::int64_t>& value) {
    if (value && *value >= 1) return value;
    return std::nullopt;
}

// Clamps to the largest value on overflow, which is signed and would otherwise be undefined. The
// clamp goes to the top only, which suits the caller: it passes nothing below 1.
std::int64_t secondsToMillis(std::int64_t seconds) {
    std::int64_t millis = 0;
    if (__builtin_mul_overflow(seconds, kMillisPerSecond, &millis))
        return std::numeric_limits<std::int64_t>::max();
    return millis;
}

// 0 and blank texts are stored as NULL.
db::Value nullIfZero(std::int64_t value) {
    return value == 0 ? db::Value(nullptr) : db::Value(value);
}
db::Value trimmedOrNull(const std::string& text) {
    std::string trimmed = text::trimSpace(text);
    return trimmed.empty() ? db::Value(nullptr) : db::Value(std::move(trimmed));
}

// A failed read gives nullopt just like a missing or unready song, so the caller cannot tell them
// apart. A stored length of 0 is a valid answer and means the length is unknown.
std::optional<std::int64_t> readySongDuration(db::Executor& db, const std::string& songId) {
    auto row = db.queryRow("SELECT duration FROM songs WHERE id = ? AND status = 'ready'", {songId});
    if (!row || !row->has_value()) return std::nullopt;
    return (*row)->integer(0);
}

// One statement for the repeat check and the write, so two reports of the
// same song that arrive together cannot both be written. Answers whether a
// row was written.
Result<bool> insertUnlessRepeated(db::Executor& db, const std::string& userId,
                                  const RecordListenRequest& request, const DerivedListen& listen,
                                  const std::string& mode, std::int64_t now) {
    const db::Value skipRanges =
        request.skipRanges.empty() ? db::Value(nullptr) : db::Value(skipRangesText(request.skipRanges));
    // The bound is strict: with now at 1000, a listen at 941 blocks the insert and one at 940 does
    // not. The parameters follow the question marks in order, twelve for the row and then three
    // for the check.
    auto written = db.exec(
        "INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms, skipped, "
        "skip_ms, context_song_id, source, skip_ranges, listening_mode) "
        "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM listening_history "
        "WHERE user_id = ? AND song_id = ? AND played_at > ?)",
        {uuidgen::generateUUID(), userId, request.songId, now, nullIfZero(listen.listenedMs),
         nullIfZero(listen.durationMs), std::int64_t{listen.skipped ? 1 : 0}, nullIfZero(listen.skipMs),
         trimmedOrNull(request.contextSongId), trimmedOrNull(request.source), skipRanges, trimmedOrNull(mode),
         userId, request.songId, now - kDuplicateListenSeconds});
    if (!written) return written.error();
    // No rows written means the WHERE NOT EXISTS held the insert back, which is not an error.
    return *written > 0;
}

}  // namespace

// Works on its arguments alone, without database or clock. The order matters: the length is
// settled first because it caps the listened time, and both then decide the skip. A length of 0
// stands for unknown and turns the caps off.
DerivedListen deriveListen(const RecordListenRequest& request, std::int64_t songDurationSeconds) {
    DerivedListen listen;
    const std::int64_t songMs = songDurationSeconds >= 1 ? secondsToMillis(songDurationSeconds) : 0;
    // The stored length is cut down to whole seconds, so a sent length within
    // the second that was cut off is still this song's; a longer one is not.
    const std::int64_t longestSongMs = support::saturatingAdd(songMs, kStoredLengthCutMs);
    if (auto sent = positive(request.durationMs)) {
        // For a song stored as 200 seconds, a sent 200,500 ms is kept, while 205,000 ms exceeds
        // 200,999 and becomes 200,000. With no stored length the sent one is taken as it is.
        listen.durationMs = songMs > 0 && *sent > longestSongMs ? songMs : *sent;
    } else {
        listen.durationMs = songMs;
    }

    // Without a listened time, the point of the skip tells how long the song was heard; with
    // neither it is 0.
    listen.listenedMs = positive(request.listenMs).value_or(positive(request.skipMs).value_or(0));
    if (listen.durationMs > 0 && listen.listenedMs > listen.durationMs) listen.listenedMs = listen.durationMs;

    // The report's own word wins, even a false for a very short listen; the times decide only when
    // it says nothing.
    if (request.skipped) {
        listen.skipped = *request.skipped;
    } else {
        // A 200,000 ms song is skipped below 30,000 ms, a 40,000 ms song below 20,000. An unknown
        // length or listened time never makes a skip, since 0 would otherwise look like a very
        // short listen.
        listen.skipped = listen.durationMs >= 1 && listen.listenedMs >= 1 &&
                         listen.listenedMs < std::min(listen.durationMs / 2, kSkipThresholdMs);
    }

    // A sent skip point is kept whether or not the listen counts as a skip. Without one, a skip is
    // placed where listening stopped.
    if (auto sent = positive(request.skipMs)) {
        listen.skipMs = listen.durationMs > 0 ? std::min(*sent, listen.durationMs) : *sent;
    } else if (listen.skipped && listen.listenedMs > 0) {
        listen.skipMs = listen.listenedMs;
    }
    return listen;
}

ListenOutcome recordListen(const History& history, const std::string& userId,
                           const RecordListenRequest& request,
                           const StoredListeningMode& storedListeningMode) {
    const auto songDuration = readySongDuration(history.db, request.songId);
    if (!songDuration) return ListenOutcome::SongNotFound;
    const DerivedListen listen = deriveListen(request, *songDuration);
    // The callback runs only for an empty mode, sparing the lookup when the report names one.
    const std::string mode = request.listeningMode.empty() ? storedListeningMode() : request.listeningMode;

    // Read once, so that the row, the repeat check and the cached listen all share the same time.
    const std::int64_t now = history.clock.nowSeconds();
    auto written = insertUnlessRepeated(history.db, userId, request, listen, mode, now);
    // Only an error ends the call here. A repeat that wrote no row goes on like a written listen
    // and is answered with Recorded.
    if (!written) {
        log::printf("Failed to record listening history: {}", written.error().message);
        return ListenOutcome::Failed;
    }

    // The seeding reads the database after the write, so it already holds
    // this listen; the update below then replaces it rather than doubling it.
    if (auto seeded = ensureRecentHistorySeeded(history, userId); !seeded)
        log::printf("Failed to seed recent history cache: {}", seeded.error().message);
    const cache::RecentListen recent{request.songId,
                                     now,
                                     listen.listenedMs,
                                     listen.durationMs,
                                     listen.skipped,
                                     listen.skipMs,
                                     request.contextSongId,
                                     request.source,
                                     mode};
    if (auto updated = history.cache.updateRecentHistory(userId, recent); !updated)
        log::printf("Failed to update recent history cache: {}", updated.error().message);
    history.cache.touchRecommendationCache(userId);
    return ListenOutcome::Recorded;
}

}  // namespace auralcrate::listening
