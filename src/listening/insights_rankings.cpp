/*
 * Turns listen sums per song into ranked lists with their display fields. Songs go straight to
 * rank, while artists and top genres are first summed through the link tables by LinkSums. rank
 * makes two candidate lists of pointers into the totals, and pick orders each only as far as
 * needed and asks a lookup for the fields to show.
 */
#include "listening/insights_rankings.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "db/value_list.h"
#include "library/artists.h"
#include "listening/link_sums.h"

namespace auralcrate::listening {
namespace {

// The reply fields of found groups without their sums, by group id.
using Details = std::unordered_map<std::string, ListenGroup>;
using Lookup = std::function<Result<Details>(const std::vector<std::string>& ids)>;
using Before = bool (*)(const GroupTotals*, const GroupTotals*);

// Ending on the id makes the order total for distinct ids, so groups with equal sums rank the same
// way however they arrive; those from LinkSums come in hash map order.
bool playedBefore(const GroupTotals* a, const GroupTotals* b) {
    if (a->plays != b->plays) return a->plays > b->plays;
    if (a->lastPlayed != b->lastPlayed) return a->lastPlayed > b->lastPlayed;
    return a->id < b->id;
}

// Needs plays above zero: 0 / 0 would be NaN, which breaks the strict ordering the sort relies on.
// rank passes only groups with at least two plays.
double skipRate(const GroupTotals* group) {
    return static_cast<double>(group->skips) / static_cast<double>(group->plays);
}

bool skippedBefore(const GroupTotals* a, const GroupTotals* b) {
    const double rateA = skipRate(a);
    const double rateB = skipRate(b);
    // 1 skip of 2 and 2 of 4 both give exactly 0.5, so the group with 4 plays goes first; 2 of 3
    // beats both.
    if (rateA != rateB) return rateA > rateB;
    if (a->plays != b->plays) return a->plays > b->plays;
    return a->id < b->id;
}

// The first kInsightRanking candidates in `before` order that the lookup
// finds; one it misses (a join with a missing row drops the group) makes room
// for the next. Sorts only as far as it reads.
Result<std::vector<ListenGroup>> pick(std::vector<const GroupTotals*> candidates, Before before,
                                      const Lookup& lookup) {
    std::vector<ListenGroup> picked;
    auto next = candidates.begin();
    while (static_cast<std::int64_t>(picked.size()) < kInsightRanking && next != candidates.end()) {
        // With 40 candidates the first round takes 15; if the lookup misses 2 of them, the second
        // takes 2 more. The minimum keeps next + wanted inside the vector when fewer are left.
        const auto wanted = std::min<std::ptrdiff_t>(
            kInsightRanking - static_cast<std::int64_t>(picked.size()), candidates.end() - next);
        // Earlier rounds already took whatever sorts before the rest, so picked stays in order
        // across rounds.
        std::partial_sort(next, next + wanted, candidates.end(), before);
        std::vector<std::string> ids;
        for (auto it = next; it != next + wanted; ++it) ids.push_back((*it)->id);
        auto found = lookup(ids);
        if (!found) return found.error();
        for (auto it = next; it != next + wanted; ++it) {
            auto details = found->find((*it)->id);
            if (details == found->end()) continue;
            // The id shown comes from the lookup and may differ from the candidate's: for a top
            // genre it is the slug. The sums come from the candidate.
            ListenGroup group = details->second;
            group.plays = (*it)->plays;
            group.skips = (*it)->skips;
            group.lastPlayed = (*it)->lastPlayed;
            picked.push_back(std::move(group));
        }
        // Moves past the missed candidates too, so none is tried twice and the loop ends.
        next += wanted;
    }
    return picked;
}

Result<Rankings> rank(const std::vector<GroupTotals>& groups, const Lookup& lookup) {
    // Pointers into groups, which must stay unchanged until both picks are done; the picked
    // results are copies.
    std::vector<const GroupTotals*> all;
    std::vector<const GroupTotals*> repeated;
    all.reserve(groups.size());
    for (const GroupTotals& group : groups) {
        all.push_back(&group);
        // Without this bound a single skipped listen would have a rate of 1 and lead the ranking.
        if (group.plays >= 2) repeated.push_back(&group);
    }
    auto played = pick(std::move(all), playedBefore, lookup);
    if (!played) return played.error();
    auto skipped = pick(std::move(repeated), skippedBefore, lookup);
    if (!skipped) return skipped.error();
    return Rankings{std::move(*played), std::move(*skipped)};
}

Result<Details> findRows(db::Executor& db, const std::string& head, const std::vector<std::string>& ids,
                         std::size_t columns, const std::function<ListenGroup(const db::Row&)>& read) {
    Details details;
    if (ids.empty()) return details;
    auto rows = db.query(head + db::kValueList, {db::valueList(ids)});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) {
        // Keyed by the first column, which must be the id asked for, since pick searches by it. An
        // id without a row simply has no entry.
        if (row.size() == columns) details[row.text(0)] = read(row);
    }
    return details;
}

// The top genres with their slugs and names: the genres a mapping may point
// at, and how a group is shown.
Result<Details> readTopGenres(db::Executor& db) {
    auto rows = db.query("SELECT id, slug, name FROM top_genres");
    if (!rows) return rows.error();
    Details details;
    for (const db::Row& row : rows->rows) {
        // The key is the table id that the candidates carry; the slug goes into the group as its
        // shown id.
        if (row.size() == 3)
            details[row.text(0)] = ListenGroup{row.text(1), row.text(2), "", "", "", 0, 0, 0};
    }
    return details;
}

Result<Rankings> rankArtists(db::Executor& db, std::vector<GroupTotals> artists) {
    return rank(artists, [&db](const std::vector<std::string>& ids) {
        return findRows(db, "SELECT id, name FROM artists WHERE id IN ", ids, 2, [](const db::Row& row) {
            return ListenGroup{row.text(0), row.text(1), "", "", "", 0, 0, 0};
        });
    });
}

Result<Rankings> rankTopGenres(db::Executor& db, std::vector<GroupTotals> topGenres) {
    auto shown = readTopGenres(db);
    if (!shown) return shown.error();
    // Ignores the ids and returns a copy of the whole table. Extra entries do no harm, as pick
    // searches only for its candidates, and one read serves both rankings.
    return rank(topGenres, [&shown](const std::vector<std::string>&) { return shown; });
}

}  // namespace

Result<Rankings> rankSongs(db::Executor& db, const std::vector<GroupTotals>& songs) {
    return rank(songs, [&db](const std::vector<std::string>& ids) {
        return findRows(db,
                        "SELECT id, title, artist, COALESCE(album, ''), COALESCE(cover_path, '') FROM songs "
                        "WHERE id IN ",
                        ids, 5, [](const db::Row& row) {
                            return ListenGroup{row.text(0), row.text(1), row.text(2), row.text(3),
                                               row.text(4), 0,           0,           0};
                        });
    });
}

LinkRankings rankArtistsAndGenres(db::Executor& db, const std::vector<GroupTotals>& songs) {
    LinkSums sums(songs);
    auto mapping = readTopGenreMapping(db);
    // Own genres come before the primary artists, because readPrimaryArtists needs to know which
    // songs have none. An error stays in genres for now, so the artists can still be ranked.
    Status genres = mapping ? sums.readOwnGenres(db, *mapping) : mapping.error();
    if (Status artists = sums.readPrimaryArtists(db); !artists) return {artists.error(), artists.error()};
    // Needs the sums per artist that readPrimaryArtists has just gathered. After an earlier genre
    // error it is skipped, since mapping may then hold no value to dereference.
    if (genres) genres = sums.readArtistGenres(db, *mapping);
    return {rankArtists(db, sums.takeArtists()),
            genres ? rankTopGenres(db, sums.takeTopGenres()) : Result<Rankings>(genres.error())};
}

}  // namespace auralcrate::listening
