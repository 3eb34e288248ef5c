#include "listening/aggregates.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "listening/history.h"
#include "support/log.h"

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kDefaultBucketDays = 7;
constexpr std::int64_t kDefaultMaxBuckets = 26;

using Bucket = cache::HistoryAggregateBucket;
using Item = cache::HistoryAggregateItem;
using BucketsByStart = std::map<std::int64_t, Bucket>;

// The listens of one user in [start, end), by epoch-aligned bucket.
struct Range {
    std::string userId;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t width = 0;
};

Bucket& bucketAt(BucketsByStart& buckets, std::int64_t start, std::int64_t width) {
    auto [it, created] = buckets.try_emplace(start);
    if (created) {
        it->second.bucketStart = start;
        it->second.bucketEnd = start + width;
    }
    return it->second;
}

Status readCounts(db::Executor& db, const Range& range, BucketsByStart& buckets) {
    auto rows = db.query(
        "SELECT (played_at / ?) * ? AS bucket_start, COUNT(*), COALESCE(SUM(listened_ms), 0) "
        "FROM listening_history WHERE user_id = ? AND played_at >= ? AND played_at < ? "
        "GROUP BY bucket_start",
        {range.width, range.width, range.userId, range.start, range.end});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) {
        Bucket& bucket = bucketAt(buckets, row.integer(0), range.width);
        bucket.playCount = row.integer(1);
        bucket.listenMs = row.integer(2);
    }
    return {};
}

// One top list: rows of (bucket_start, id, name, count), ordered by bucket
// and count; the first 20 of each bucket are kept.
Status readTopList(db::Executor& db, const Range& range, std::string_view sql,
                   const std::function<std::vector<Item>&(Bucket&)>& list, BucketsByStart& buckets) {
    auto rows = db.query(sql, {range.width, range.width, range.userId, range.start, range.end});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) {
        std::vector<Item>& items = list(bucketAt(buckets, row.integer(0), range.width));
        if (items.size() >= kTopItemsPerBucket) continue;
        items.push_back({row.text(1), row.text(2), row.integer(3)});
    }
    return {};
}

constexpr std::string_view kTopSongsSql =
    "SELECT (lh.played_at / ?) * ? AS bucket_start, s.id, s.title, COUNT(*) AS plays "
    "FROM listening_history lh JOIN songs s ON s.id = lh.song_id "
    "WHERE lh.user_id = ? AND lh.played_at >= ? AND lh.played_at < ? "
    "GROUP BY bucket_start, s.id ORDER BY bucket_start DESC, plays DESC, s.id";
constexpr std::string_view kTopArtistsSql =
    "SELECT (lh.played_at / ?) * ? AS bucket_start, s.artist, s.artist, COUNT(*) AS plays "
    "FROM listening_history lh JOIN songs s ON s.id = lh.song_id "
    "WHERE lh.user_id = ? AND lh.played_at >= ? AND lh.played_at < ? "
    "GROUP BY bucket_start, s.artist ORDER BY bucket_start DESC, plays DESC, s.artist";
constexpr std::string_view kTopGenresSql =
    "SELECT (lh.played_at / ?) * ? AS bucket_start, g.id, g.name, COUNT(*) AS plays "
    "FROM listening_history lh JOIN song_genres sg ON sg.song_id = lh.song_id "
    "JOIN genres g ON g.id = sg.genre_id "
    "WHERE lh.user_id = ? AND lh.played_at >= ? AND lh.played_at < ? "
    "GROUP BY bucket_start, g.id ORDER BY bucket_start DESC, plays DESC, g.id";

Result<std::vector<Bucket>> readBuckets(db::Executor& db, const Range& range) {
    BucketsByStart byStart;
    if (auto s = readCounts(db, range, byStart); !s) return s.error();
    if (auto s = readTopList(
            db, range, kTopSongsSql, [](Bucket & b) -> auto& { return b.topSongs; }, byStart);
        !s)
        return s.error();
    if (auto s = readTopList(
            db, range, kTopArtistsSql, [](Bucket & b) -> auto& { return b.topArtists; }, byStart);
        !s)
        return s.error();
    if (auto s = readTopList(
            db, range, kTopGenresSql, [](Bucket & b) -> auto& { return b.topGenres; }, byStart);
        !s)
        return s.error();
    std::vector<Bucket> newestFirst;
    newestFirst.reserve(byStart.size());
    for (auto it = byStart.rbegin(); it != byStart.rend(); ++it) newestFirst.push_back(std::move(it->second));
    return newestFirst;
}

Status writeBuckets(db::Executor& db, const std::string& userId, const std::vector<Bucket>& buckets,
                    std::int64_t updatedAt) {
    for (const Bucket& bucket : buckets) {
        auto written = db.exec(
            "INSERT INTO listening_history_aggregates (user_id, bucket_start, bucket_end, play_count, "
            "listen_ms, "
            "top_songs_json, top_artists_json, top_genres_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?) "
            "ON CONFLICT (user_id, bucket_start) DO UPDATE SET bucket_end = excluded.bucket_end, "
            "play_count = excluded.play_count, listen_ms = excluded.listen_ms, "
            "top_songs_json = excluded.top_songs_json, top_artists_json = excluded.top_artists_json, "
            "top_genres_json = excluded.top_genres_json, updated_at = excluded.updated_at",
            {userId, bucket.bucketStart, bucket.bucketEnd, bucket.playCount, bucket.listenMs,
             aggregateItemsText(bucket.topSongs), aggregateItemsText(bucket.topArtists),
             aggregateItemsText(bucket.topGenres), updatedAt});
        if (!written) return written.error();
    }
    return {};
}

}  // namespace

std::string aggregateItemsText(const std::vector<Item>& items) {
    if (items.empty()) return "null";
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Item& item : items)
        list.push_back({{"id", item.id}, {"name", item.name}, {"count", item.count}});
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AggregateOutcome computeAndStoreAggregates(db::Executor& db, const Clock& clock, const std::string& userId,
                                           const HistoryConfig& config) {
    const std::int64_t startedNanos = clock.nowNanos();
    const std::int64_t recentDays = std::max<std::int64_t>(config.recentDays, 0);
    const std::int64_t historyDays = config.historyDays < 1 ? recentDays : config.historyDays;
    if (recentDays >= historyDays) return {};
    const std::int64_t bucketDays = config.bucketDays < 1 ? kDefaultBucketDays : config.bucketDays;
    const std::int64_t maxBuckets = config.maxBuckets < 1 ? kDefaultMaxBuckets : config.maxBuckets;
    const auto wanted = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(historyDays - recentDays) / static_cast<double>(bucketDays)));
    const std::int64_t bucketCount = std::min(wanted, maxBuckets);
    if (bucketCount <= 0) return {};

    const std::int64_t now = clock.nowSeconds();
    const Range range{userId, now - historyDays * kSecondsPerDay, now - recentDays * kSecondsPerDay,
                      bucketDays * kSecondsPerDay};
    if (range.start >= range.end) return {};

    auto buckets = readBuckets(db, range);
    if (!buckets) return {{}, buckets.error()};
    // A range that straddles one more aligned bucket than wanted loses its
    // oldest, partial one.
    if (buckets->size() > static_cast<std::size_t>(bucketCount))
        buckets->resize(static_cast<std::size_t>(bucketCount));

    if (auto written = writeBuckets(db, userId, *buckets, clock.nowSeconds()); !written)
        return {std::move(*buckets), written.error()};
    log::printf(
        "listening aggregates computed user={} buckets={} recent_window_days={} history_days={} "
        "bucket_days={} "
        "duration_ms={}",
        userId, buckets->size(), recentDays, historyDays, bucketDays,
        (clock.nowNanos() - startedNanos) / 1'000'000);
    return {std::move(*buckets), std::nullopt};
}

}  // namespace auralcrate::listening
