/*
 * Turns the two per-user payloads into compact JSON and back. The builders cut the lists to their
 * count limits, encode each element once, drop encoded elements from the end while the summed size
 * is over the byte limit, and then cut the records to the same number of elements. The parsers
 * pass the JSON through small field readers that return false on a wrong type, and a single false
 * makes the whole result nullopt. What the writers leave out or write as null, the readers turn
 * back into zero or empty values.
 */
#include "cache/payloads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "support/json_parse.h"

namespace auralcrate::cache {
namespace {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

// Compact, with invalid UTF-8 replaced (song ids and names come from tags).
std::string dump(const ordered_json& value) {
    // The library's default handler throws on invalid UTF-8, so one badly tagged song would make
    // the whole payload fail to build.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json aggregateItemsJson(const std::vector<HistoryAggregateItem>& items) {
    // readList takes null as an empty list, so this form survives a round trip.
    if (items.empty()) return nullptr;
    ordered_json out = ordered_json::array();
    for (const auto& item : items) {
        out.push_back(ordered_json{{"id", item.id}, {"name", item.name}, {"count", item.count}});
    }
    return out;
}

ordered_json listenJson(const RecentListen& listen) {
    ordered_json out = ordered_json::object();
    out["songId"] = listen.songId;
    out["playedAt"] = listen.playedAt;
    // Zero numbers and empty strings are left out to save bytes. readListen leaves a missing field
    // at its default, so the record reads back the same; a default other than zero or empty would
    // break that.
    if (listen.listenMs != 0) out["listenMs"] = listen.listenMs;
    if (listen.durationMs != 0) out["durationMs"] = listen.durationMs;
    out["skipped"] = listen.skipped;
    if (listen.skipMs != 0) out["skipMs"] = listen.skipMs;
    if (!listen.contextSongId.empty()) out["contextSongId"] = listen.contextSongId;
    if (!listen.source.empty()) out["source"] = listen.source;
    if (!listen.listeningMode.empty()) out["listeningMode"] = listen.listeningMode;
    return out;
}

ordered_json bucketJson(const HistoryAggregateBucket& bucket) {
    return ordered_json{{"bucketStart", bucket.bucketStart},
                        {"bucketEnd", bucket.bucketEnd},
                        {"playCount", bucket.playCount},
                        {"listenMs", bucket.listenMs},
                        {"topSongs", aggregateItemsJson(bucket.topSongs)},
                        {"topArtists", aggregateItemsJson(bucket.topArtists)},
                        {"topGenres", aggregateItemsJson(bucket.topGenres)}};
}

// A JSON array assembled from separately encoded elements, so that dropping
// the last element and knowing the new text length costs nothing. For compact
// JSON the text of an array is exactly "[" + elements joined by "," + "]".
class EncodedList {
public:
    void push(std::string element) {
        bytes_ += element.size();
        elements_.push_back(std::move(element));
    }
    void dropLast() {
        // The list must not be empty here; the trimming loops check count() first. The size is
        // taken off before the element is gone.
        bytes_ -= elements_.back().size();
        elements_.pop_back();
    }
    std::size_t count() const { return elements_.size(); }
    // An empty list is written as null.
    std::size_t textSize() const { return elements_.empty() ? 4 : bytes_ + elements_.size() + 1; }
    std::string text() const {
        // These four characters are what textSize counts for an empty list, so the two must change
        // together.
        if (elements_.empty()) return "null";
        std::string out = "[";
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            if (i > 0) out.push_back(',');
            out += elements_[i];
        }
        out.push_back(']');
        return out;
    }

private:
    std::vector<std::string> elements_;
    // Sum of the element lengths without brackets and commas. Three elements of 10 bytes give 30
    // here and 34 from textSize, which adds two brackets and two commas.
    std::size_t bytes_ = 0;
};

// Field order of the recent-history object: "items", "aggregates" (left out
// when empty), "aggregatesUpdatedAt" (left out when 0).
struct RecentHistoryText {
    EncodedList items;
    EncodedList buckets;
    std::string tail;  // ,"aggregatesUpdatedAt":N or ""

    static constexpr std::string_view kHead = "{\"items\":";
    static constexpr std::string_view kAggregates = ",\"aggregates\":";

    std::size_t size() const {
        // Must match text() piece by piece, because the byte limit is checked against this sum
        // before any text is joined. The last 1 is the closing brace: with no items, buckets or
        // tail the sum is 9 + 4 + 0 + 1 = 14, the length of {"items":null}.
        std::size_t n = kHead.size() + items.textSize() + tail.size() + 1;
        // The key goes away with the last bucket, which frees its own 14 bytes as well.
        if (buckets.count() > 0) n += kAggregates.size() + buckets.textSize();
        return n;
    }
    std::string text() const {
        std::string out(kHead);
        out += items.text();
        if (buckets.count() > 0) {
            out += kAggregates;
            out += buckets.text();
        }
        out += tail;
        out.push_back('}');
        return out;
    }
};

// Field readers with the decoding rules of the stored form: an absent key or
// null leaves the zero value, a value of another type makes the payload unreadable.
bool readText(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readInteger(const json& object, const char* key, std::int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // The parser stores non-negative integers as unsigned, so they are range-checked before the
    // cast. 9223372036854775808, one above the largest signed value, is refused instead of turning
    // negative.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    // What is left here is either a signed integer or not an integer at all; a number written as
    // 1.0 is refused.
    if (!it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
}

bool readReal(const json& object, const char* key, double& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // Integers pass too, so a stored 1 reads as 1.0.
    if (!it->is_number()) return false;
    out = it->get<double>();
    return true;
}

bool readBool(const json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Reads a list whose elements are decoded by `readElement`.
template <typename T, typename ReadElement>
bool readList(const json& object, const char* key, std::vector<T>& out, ReadElement readElement) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& element : *it) {
        T value{};
        // One bad element fails the whole list, and a null element counts as bad although a null
        // list does not. Elements read before it are already in `out`, so callers must throw the
        // result away on false.
        if (!readElement(element, value)) return false;
        out.push_back(std::move(value));
    }
    return true;
}

bool readAggregateItem(const json& j, HistoryAggregateItem& item) {
    // The object test has to come first: find on any other kind of value reports the key as
    // absent, so a bare number would otherwise pass as an item with empty fields.
    return j.is_object() && readText(j, "id", item.id) && readText(j, "name", item.name) &&
           readInteger(j, "count", item.count);
}

bool readBucket(const json& j, HistoryAggregateBucket& b) {
    return j.is_object() && readInteger(j, "bucketStart", b.bucketStart) &&
           readInteger(j, "bucketEnd", b.bucketEnd) && readInteger(j, "playCount", b.playCount) &&
           readInteger(j, "listenMs", b.listenMs) && readList(j, "topSongs", b.topSongs, readAggregateItem) &&
           readList(j, "topArtists", b.topArtists, readAggregateItem) &&
           readList(j, "topGenres", b.topGenres, readAggregateItem);
}

bool readListen(const json& j, RecentListen& l) {
    return j.is_object() && readText(j, "songId", l.songId) && readInteger(j, "playedAt", l.playedAt) &&
           readInteger(j, "listenMs", l.listenMs) && readInteger(j, "durationMs", l.durationMs) &&
           readBool(j, "skipped", l.skipped) && readInteger(j, "skipMs", l.skipMs) &&
           readText(j, "contextSongId", l.contextSongId) && readText(j, "source", l.source) &&
           readText(j, "listeningMode", l.listeningMode);
}

bool readSongId(const json& j, std::string& id) {
    if (!j.is_string()) return false;
    id = j.get<std::string>();
    return true;
}

}  // namespace

Result<BuiltRecentHistory> buildRecentHistoryPayload(std::vector<RecentListen> items,
                                                     std::vector<HistoryAggregateBucket> buckets,
                                                     std::int64_t aggregatesUpdatedAt) {
    // Cutting from the end drops the oldest listens, as items come newest first.
    if (items.size() > kRecentMaxItems) items.resize(kRecentMaxItems);
    if (buckets.size() > kRecentMaxBuckets) buckets.resize(kRecentMaxBuckets);
    // Encoding and allocation failures leave as an error result, not as an exception.
    try {
        RecentHistoryText text;
        // Each element is encoded once, so trimming below only subtracts lengths and never encodes
        // again.
        for (const auto& item : items) text.items.push(dump(listenJson(item)));
        for (const auto& bucket : buckets) text.buckets.push(dump(bucketJson(bucket)));
        // Set before trimming starts, because its bytes count towards the limit in size().
        if (aggregatesUpdatedAt != 0)
            text.tail = ",\"aggregatesUpdatedAt\":" + std::to_string(aggregatesUpdatedAt);

        while (text.size() > kRecentMaxBytes && text.buckets.count() > 0) text.buckets.dropLast();
        while (text.size() > kRecentMaxBytes && text.items.count() > 1) text.items.dropLast();

        // The returned records must hold as many elements as the text, since callers log their
        // counts from the payload.
        items.resize(text.items.count());
        buckets.resize(text.buckets.count());
        return BuiltRecentHistory{
            RecentHistoryPayload{std::move(items), std::move(buckets), aggregatesUpdatedAt}, text.text()};
    } catch (const std::exception& e) {
        return internal(std::string("encode recent history: ") + e.what());
    }
}

Result<BuiltRecommendation> buildRecommendationPayload(std::vector<std::string> songIds,
                                                       const RecommendationPrefs& prefs, std::int64_t now) {
    // Ids come best first, so the lowest ranked are lost.
    if (songIds.size() > kRecommendationMaxItems) songIds.resize(kRecommendationMaxItems);
    // JSON has no form for NaN or infinities.
    if (!std::isfinite(prefs.familiarity) || !std::isfinite(prefs.exploration) ||
        !std::isfinite(prefs.recency)) {
        // The library would write such a number as null, and readReal would then quietly give back
        // 0.
        return internal("encode recommendation cache: unsupported value: non-finite preference");
    }
    try {
        EncodedList ids;
        for (const auto& id : songIds) ids.push(dump(ordered_json(id)));
        ordered_json prefsJson{{"familiarity", prefs.familiarity},
                               {"exploration", prefs.exploration},
                               {"recency", prefs.recency},
                               {"enabled", prefs.enabled},
                               {"listeningMode", prefs.listeningMode},
                               {"recResetAt", prefs.recResetAt}};
        // {"songIds":[...],"generatedAt":N,"prefs":{...}}
        const std::string head = "{\"songIds\":";
        // Built before the ids are trimmed, as its length is fixed and only the id list can give
        // way.
        const std::string tail =
            ",\"generatedAt\":" + std::to_string(now) + ",\"prefs\":" + dump(prefsJson) + "}";
        // The sum is the exact length of the final text, and exactly 98304 bytes still fit. 120
        // ids of 38 encoded bytes take 4560 + 121 = 4681 bytes, so with ids of that size the count
        // limit acts long before this one.
        while (head.size() + ids.textSize() + tail.size() > kRecommendationMaxBytes && ids.count() > 1) {
            ids.dropLast();
        }
        songIds.resize(ids.count());
        return BuiltRecommendation{RecommendationCache{std::move(songIds), now, prefs},
                                   head + ids.text() + tail};
    } catch (const std::exception& e) {
        return internal(std::string("encode recommendation cache: ") + e.what());
    }
}

std::optional<RecentHistoryPayload> parseRecentHistoryPayload(std::string_view text) {
    json j = jsonread::parseBounded(text);
    // A bare array or number is valid JSON but is refused here; the readers would find no keys in
    // it and report an empty payload.
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    RecentHistoryPayload payload;
    if (!readList(j, "items", payload.items, readListen) ||
        !readList(j, "aggregates", payload.aggregates, readBucket) ||
        !readInteger(j, "aggregatesUpdatedAt", payload.aggregatesUpdatedAt)) {
        return std::nullopt;
    }
    return payload;
}

std::optional<RecommendationCache> parseRecommendationCache(std::string_view text) {
    json j = jsonread::parseBounded(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    RecommendationCache cache;
    if (!readList(j, "songIds", cache.songIds, readSongId) ||
        !readInteger(j, "generatedAt", cache.generatedAt)) {
        return std::nullopt;
    }
    auto prefs = j.find("prefs");
    // Missing or null preferences keep their defaults and the list is still used; preferences of a
    // wrong type make the whole entry unreadable.
    if (prefs != j.end() && !prefs->is_null()) {
        RecommendationPrefs& p = cache.prefs;
        if (!prefs->is_object() || !readReal(*prefs, "familiarity", p.familiarity) ||
            !readReal(*prefs, "exploration", p.exploration) || !readReal(*prefs, "recency", p.recency) ||
            !readBool(*prefs, "enabled", p.enabled) || !readText(*prefs, "listeningMode", p.listeningMode) ||
            !readInteger(*prefs, "recResetAt", p.recResetAt)) {
            return std::nullopt;
        }
    }
    return cache;
}

}  // namespace auralcrate::cache
