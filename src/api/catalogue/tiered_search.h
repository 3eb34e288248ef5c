// The catalogue search answered a tier of its order at a time, each tier from
// an index, instead of one scan of every song. The order is: title matches,
// then artist matches, then genre matches, then the rest, each by title (by
// name for albums). Every tier applies the complete statements' own
// conditions to the songs an index offers, so it finds exactly their songs in
// their order; an index only decides which rows are looked at.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/catalogue/search_conditions.h"
#include "db/database.h"
#include "support/result.h"

namespace auralcrate::api {

// Which way a query's songs are found.
enum class SongSearchRoute {
    // A run of three or more characters between wildcards: title, artist and
    // album matches come from the full-text index.
    Indexed,
    // Nothing but "%": every title, artist and album matches, so only the
    // genre tier and the title order remain, walked along the title index.
    EveryText,
    // Anything else (one or two letters, wildcards between them): the
    // complete statement.
    Scan,
};

SongSearchRoute songSearchRouteFor(std::string_view trimmedQuery);

// The genre links of one query's matched genres, counted once for both its
// songs and its albums. Start each search with a fresh one.
struct GenreLinkCount {
    bool counted = false;
    std::int64_t links = 0;  // counted only as far as any decision needs
    std::int64_t songs = 0;  // the largest song row id
};

// The rows of the complete song statement (library::kSongItemColumns, at most
// kSearchSongLimit) for a query whose route is Indexed or EveryText; needs
// the full-text index to be complete.
Result<db::Rows> findSongRowsByTier(db::Executor& db, const SearchTerms& terms, SongSearchRoute route,
                                    GenreLinkCount& linkCount);

// The rows of the complete album statement (library::kAlbumCardSelect, at
// most kSearchAlbumLimit), for any query.
Result<db::Rows> findAlbumRowsByTier(db::Executor& db, const SearchTerms& terms, GenreLinkCount& linkCount);

}  // namespace auralcrate::api
