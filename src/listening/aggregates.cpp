#include "listening/aggregates.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/value_list.h"
#include "listening/history.h"
#include "support/log.h"
#include "support/saturating.h"

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kDefaultBucketDays = 7;
constexpr std::int64_t kDefaultMaxBuckets = 26;
// Song details are looked up by id for up to this many distinct songs; beyond
// it one scan of the tables is cheaper than the single look-ups.
constexpr std::size_t kMaxLookedUpSongs = 4000;

using Bucket = cache::HistoryAggregateBucket;
using Item = cache::HistoryAggregateItem;

// The listens of one user in [start, end), by epoch-aligned bucket.
struct Range {
    std::string userId;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t width = 0;
};

struct SongDetails {
    std::string title;
    std::string artist;
    std::vector<std::pair<std::string, std::string>> genres;  // own genre links: id, name
};

// Plays per song within one bucket.
struct BucketPlays {
    std::int64_t playCount = 0;
    std::int64_t listenMs = 0;
    std::unordered_map<std::string, std::int64_t> songs;
};

// The counted listens, grouped by bucket start and song. One read of the
// range serves the counts and all three top lists. The listens are grouped
// here rather than by the statement: nearly every song occurs once per bucket,
// so a GROUP BY would sort the whole range in a temporary B-tree for no fewer
// rows. The unary plus keeps played_at out of the index choice, so the
// covering index of the user's listens answers without touching the table.
Result<std::map<std::int64_t, BucketPlays>> readPlays(db::Executor& db, const Range& range) {
    auto rows = db.query(
        "SELECT played_at, song_id, listened_ms FROM listening_history "
        "WHERE user_id = ? AND +played_at >= ? AND +played_at < ?",
        {range.userId, range.start, range.end});
    if (!rows) return rows.error();
    std::map<std::int64_t, BucketPlays> buckets;
    for (const db::Row& row : rows->rows) {
        BucketPlays& bucket = buckets[(row.integer(0) / range.width) * range.width];
        bucket.playCount += 1;
        // NULL reads as 0, as in a sum; rows written before lengths were
        // clamped may hold anything, so a bucket's total never wraps.
        bucket.listenMs = support::saturatingAdd(bucket.listenMs, std::max<std::int64_t>(0, row.integer(2)));
        bucket.songs[row.text(1)] += 1;
    }
    return buckets;
}

// Runs `sql` (reading the id list as its one parameter) for the ids, or once
// over every song (`allSql`) when there are many of them.
Status forSongs(db::Executor& db, const std::vector<std::string>& ids, std::string_view sql,
                std::string_view allSql, const std::function<void(const db::Row&)>& read) {
    if (ids.empty()) return {};
    auto rows = ids.size() > kMaxLookedUpSongs ? db.query(allSql) : db.query(sql, {db::valueList(ids)});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) read(row);
    return {};
}

Result<std::unordered_map<std::string, SongDetails>> readSongDetails(db::Executor& db,
                                                                     const std::vector<std::string>& ids) {
    std::unordered_map<std::string, SongDetails> songs;
    songs.reserve(ids.size());
    auto titles =
        forSongs(db, ids, std::string("SELECT id, title, artist FROM songs WHERE id IN ") + db::kValueList,
                 "SELECT id, title, artist FROM songs", [&](const db::Row& row) {
                     songs[row.text(0)] = SongDetails{row.text(1), row.text(2), {}};
                 });
    if (!titles) return titles.error();
    auto genres =
        forSongs(db, ids,
                 std::string("SELECT sg.song_id, g.id, g.name FROM song_genres sg JOIN genres g ON g.id = "
                             "sg.genre_id WHERE sg.song_id IN ") +
                     db::kValueList,
                 "SELECT sg.song_id, g.id, g.name FROM song_genres sg JOIN genres g ON g.id = sg.genre_id",
                 [&](const db::Row& row) {
                     if (auto song = songs.find(row.text(0)); song != songs.end())
                         song->second.genres.emplace_back(row.text(1), row.text(2));
                 });
    if (!genres) return genres.error();
    return songs;
}

// A counted song, artist or genre, its texts borrowed from the song details.
struct Counted {
    std::string_view id;
    std::string_view name;
    std::int64_t count = 0;
};

// The 20 largest counts, ties by id. Only the kept ones are copied into items:
// a bucket counts thousands of songs.
std::vector<Item> topItems(std::vector<Counted> counted) {
    const std::size_t kept = std::min(counted.size(), kTopItemsPerBucket);
    std::partial_sort(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(kept), counted.end(),
                      [](const Counted& a, const Counted& b) {
                          return a.count != b.count ? a.count > b.count : a.id < b.id;
                      });
    std::vector<Item> items;
    items.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        items.push_back(Item{std::string(counted[i].id), std::string(counted[i].name), counted[i].count});
    return items;
}

// Sums counts under one key; keeps the name the key was first seen with.
class Tally {
public:
    void add(std::string_view id, std::string_view name, std::int64_t count) {
        auto [it, inserted] = index_.try_emplace(id, counted_.size());
        if (inserted) counted_.push_back(Counted{id, name, 0});
        counted_[it->second].count += count;
    }
    std::vector<Counted> take() { return std::move(counted_); }

private:
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<Counted> counted_;
};

Bucket buildBucket(std::int64_t start, std::int64_t width, const BucketPlays& plays,
                   const std::unordered_map<std::string, SongDetails>& details) {
    Bucket bucket;
    bucket.bucketStart = start;
    bucket.bucketEnd = start + width;
    bucket.playCount = plays.playCount;
    bucket.listenMs = plays.listenMs;
    std::vector<Counted> songs;
    songs.reserve(plays.songs.size());
    Tally artists, genres;
    for (const auto& [songId, count] : plays.songs) {
        auto song = details.find(songId);
        if (song == details.end()) continue;  // the song has gone since the listen was read
        songs.push_back(Counted{songId, song->second.title, count});
        artists.add(song->second.artist, song->second.artist, count);
        for (const auto& [genreId, name] : song->second.genres) genres.add(genreId, name, count);
    }
    bucket.topSongs = topItems(std::move(songs));
    bucket.topArtists = topItems(artists.take());
    bucket.topGenres = topItems(genres.take());
    return bucket;
}

// Newest first, at most `limit`.
Result<std::vector<Bucket>> readBuckets(db::Executor& db, const Range& range, std::size_t limit) {
    auto plays = readPlays(db, range);
    if (!plays) return plays.error();
    std::vector<std::pair<std::int64_t, const BucketPlays*>> kept;
    for (auto it = plays->rbegin(); it != plays->rend() && kept.size() < limit; ++it)
        kept.emplace_back(it->first, &it->second);

    std::vector<std::string> songIds;
    for (const auto& [start, bucket] : kept) {
        for (const auto& [songId, count] : bucket->songs) songIds.push_back(songId);
    }
    std::sort(songIds.begin(), songIds.end());
    songIds.erase(std::unique(songIds.begin(), songIds.end()), songIds.end());
    auto details = readSongDetails(db, songIds);
    if (!details) return details.error();

    std::vector<Bucket> buckets;
    buckets.reserve(kept.size());
    for (const auto& [start, bucket] : kept)
        buckets.push_back(buildBucket(start, range.width, *bucket, *details));
    return buckets;
}

// Every bucket in one statement: one commit instead of one per bucket, and
// the rows are one JSON parameter, so one text for every number of buckets
// ("WHERE true" keeps ON CONFLICT from reading as a join).
Status writeBuckets(db::Executor& db, const std::string& userId, const std::vector<Bucket>& buckets,
                    std::int64_t updatedAt) {
    if (buckets.empty()) return {};
    std::vector<db::Params> rows;
    rows.reserve(buckets.size());
    for (const Bucket& bucket : buckets) {
        rows.push_back({bucket.bucketStart, bucket.bucketEnd, bucket.playCount, bucket.listenMs,
                        aggregateItemsText(bucket.topSongs), aggregateItemsText(bucket.topArtists),
                        aggregateItemsText(bucket.topGenres)});
    }
    const std::string sql =
        "INSERT INTO listening_history_aggregates (user_id, bucket_start, bucket_end, play_count, "
        "listen_ms, top_songs_json, top_artists_json, top_genres_json, updated_at) "
        "SELECT ?, json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, "
        "'$[2]'), "
        "json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]'), "
        "json_extract(value, '$[6]'), ? FROM json_each(?) WHERE true ORDER BY key"
        " ON CONFLICT (user_id, bucket_start) DO UPDATE SET bucket_end = excluded.bucket_end, "
        "play_count = excluded.play_count, listen_ms = excluded.listen_ms, "
        "top_songs_json = excluded.top_songs_json, top_artists_json = excluded.top_artists_json, "
        "top_genres_json = excluded.top_genres_json, updated_at = excluded.updated_at";
    auto list = db::rowList(rows);
    if (!list) return list.error();
    if (auto written = db.exec(sql, {userId, updatedAt, std::move(*list)}); !written) return written.error();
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

    // A range that straddles one more aligned bucket than wanted loses its
    // oldest, partial one.
    auto buckets = readBuckets(db, range, static_cast<std::size_t>(bucketCount));
    if (!buckets) return {{}, buckets.error()};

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
