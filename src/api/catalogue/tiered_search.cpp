#include "api/catalogue/tiered_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "api/catalogue/search_statements.h"
#include "db/value_list.h"
#include "library/song_rows.h"

namespace auralcrate::api {
namespace {

// A genre tier's songs are either collected from the genre links and sorted
// (about one row per link) or found by walking the songs in title order
// until the tier is full (about limit × songs ÷ links rows). Collecting wins
// while links² < limit × songs, so the links are counted no further than
// where that fails for the largest limit of a search.
constexpr std::int64_t kLargestTierLimit = std::max(kSearchSongLimit, kSearchAlbumLimit);

// The trigram index needs three characters in a row to look a pattern up.
constexpr std::size_t kIndexedRun = 3;

enum class GenreReach { None, Few, Many };

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A condition with its values in placeholder order.
struct Condition {
    std::string sql;
    db::Params params;
};

Condition patternCondition(std::string sql, const SearchTerms& terms, int patternCount) {
    Condition condition{std::move(sql), {}};
    for (int i = 0; i < patternCount; ++i) condition.params.emplace_back(terms.rawPattern);
    return condition;
}

Status appendRows(db::Executor& db, const Statement& statement, db::Rows& into) {
    auto rows = db.query(statement.sql, statement.params);
    if (!rows) return rows.error();
    if (into.columns.empty()) into.columns = std::move(rows->columns);
    for (db::Row& row : rows->rows) into.rows.push_back(std::move(row));
    return {};
}

std::int64_t remaining(const db::Rows& rows, std::int64_t limit) {
    return limit - static_cast<std::int64_t>(rows.rows.size());
}

// The smallest count whose square reaches `product`.
std::int64_t squareRootCeiling(std::int64_t product) {
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(product)));
    while (root > 0 && (root - 1) * (root - 1) >= product) --root;
    while (root * root < product) ++root;
    return root;
}

Status countGenreLinks(db::Executor& db, const SearchTerms& terms, GenreLinkCount& count) {
    auto songs = db.queryRow("SELECT COALESCE(MAX(rowid), 0) FROM songs", {});
    if (!songs) return songs.error();
    count.songs = *songs ? (*songs)->integer(0) : 0;
    // Beyond this many links walking wins for every limit, so counting
    // further changes no decision.
    const std::int64_t enough = std::max<std::int64_t>(1, squareRootCeiling(kLargestTierLimit * count.songs));
    Statement statement;
    statement.sql = genreTables(terms, statement.params) +
                    "SELECT count(*) FROM (SELECT 1 FROM song_genres WHERE genre_id IN matched_genres "
                    "UNION ALL SELECT 1 FROM song_artists WHERE artist_id IN matched_artists LIMIT ?)";
    statement.params.emplace_back(enough);
    auto links = db.queryRow(statement.sql, statement.params);
    if (!links) return links.error();
    count.links = *links ? (*links)->integer(0) : 0;
    count.counted = true;
    return {};
}

// Whether the matched genres reach no song, few enough that their songs
// are best collected, or so many that walking in title order finds `limit`
// of them sooner. The number of songs is taken from the largest row id.
Result<GenreReach> genreReach(db::Executor& db, const SearchTerms& terms, std::int64_t limit,
                              GenreLinkCount& count) {
    if (!count.counted) {
        if (auto s = countGenreLinks(db, terms, count); !s) return s.error();
    }
    if (count.links == 0) return GenreReach::None;
    return count.links * count.links < limit * count.songs ? GenreReach::Few : GenreReach::Many;
}

// The first `limit` ready songs by title that meet `condition` and whose
// genre match is `genreMatch`.
Statement songTierStatement(const SearchTerms& terms, const Condition& condition, bool genreMatch,
                            GenreReach reach, std::int64_t limit) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    if (genreMatch && reach == GenreReach::Few) {
        sql += fmt::format(
            "SELECT {} FROM songs WHERE id IN {} AND +status = 'ready' AND {} ORDER BY title LIMIT ?",
            library::kSongItemColumns, kSongsWithGenreMatch, condition.sql);
    } else {
        // Along the title index, stopping at the limit.
        sql += fmt::format(
            "SELECT {} FROM songs WHERE +status = 'ready' AND {} AND {}{} ORDER BY title LIMIT ?",
            library::kSongItemColumns, condition.sql, genreMatch ? "" : "NOT ", songGenreMatch("songs"));
    }
    statement.params.insert(statement.params.end(), condition.params.begin(), condition.params.end());
    statement.params.emplace_back(limit);
    statement.sql = std::move(sql);
    return statement;
}

// Title and artist matches, in the complete order, from the index's candidates.
Statement titleAndArtistTier(const SearchTerms& terms) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    sql += fmt::format(
        ", candidates AS MATERIALIZED (SELECT rowid FROM song_search WHERE song_search.title LIKE ? "
        "UNION SELECT rowid FROM song_search WHERE song_search.artist LIKE ?) "
        "SELECT {0} FROM songs WHERE rowid IN candidates AND +status = 'ready' "
        "AND (title LIKE ? OR artist LIKE ?) "
        "ORDER BY title LIKE ? DESC, artist LIKE ? DESC, {1} DESC, title LIMIT ?",
        library::kSongItemColumns, songGenreMatch("songs"));
    for (int i = 0; i < 6; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(kSearchSongLimit);
    statement.sql = std::move(sql);
    return statement;
}

// Songs that match by their album alone, by title, from the index's candidates.
Statement albumOnlyTier(const SearchTerms& terms, std::int64_t limit) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    sql += fmt::format(
        ", candidates AS MATERIALIZED (SELECT rowid FROM song_search WHERE song_search.album LIKE ?) "
        "SELECT {0} FROM songs WHERE rowid IN candidates AND +status = 'ready' AND album LIKE ? "
        "AND NOT title LIKE ? AND NOT artist LIKE ? AND NOT {1} ORDER BY title LIMIT ?",
        library::kSongItemColumns, songGenreMatch("songs"));
    for (int i = 0; i < 4; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(limit);
    statement.sql = std::move(sql);
    return statement;
}

Result<db::Rows> indexedSongRows(db::Executor& db, const SearchTerms& terms, GenreLinkCount& linkCount) {
    db::Rows found;
    if (auto s = appendRows(db, titleAndArtistTier(terms), found); !s) return s.error();
    if (remaining(found, kSearchSongLimit) > 0) {
        auto reach = genreReach(db, terms, remaining(found, kSearchSongLimit), linkCount);
        if (!reach) return reach.error();
        if (*reach != GenreReach::None) {
            const Condition neither = patternCondition("NOT title LIKE ? AND NOT artist LIKE ?", terms, 2);
            const Statement genreTier =
                songTierStatement(terms, neither, true, *reach, remaining(found, kSearchSongLimit));
            if (auto s = appendRows(db, genreTier, found); !s) return s.error();
        }
    }
    if (remaining(found, kSearchSongLimit) > 0) {
        if (auto s = appendRows(db, albumOnlyTier(terms, remaining(found, kSearchSongLimit)), found); !s) {
            return s.error();
        }
    }
    return found;
}

// Every title and artist matches, so the genre match alone orders the tiers.
Result<db::Rows> everyTextSongRows(db::Executor& db, const SearchTerms& terms, GenreLinkCount& linkCount) {
    auto reach = genreReach(db, terms, kSearchSongLimit, linkCount);
    if (!reach) return reach.error();
    const Condition both = patternCondition("title LIKE ? AND artist LIKE ?", terms, 2);
    db::Rows found;
    if (*reach != GenreReach::None) {
        if (auto s = appendRows(db, songTierStatement(terms, both, true, *reach, kSearchSongLimit), found);
            !s) {
            return s.error();
        }
    }
    if (remaining(found, kSearchSongLimit) > 0) {
        const Statement rest =
            songTierStatement(terms, both, false, *reach, remaining(found, kSearchSongLimit));
        if (auto s = appendRows(db, rest, found); !s) return s.error();
    }
    return found;
}

// Albums that match only through a genre of one of their ready songs, by name.
Statement albumGenreTier(const SearchTerms& terms, GenreReach reach, std::int64_t limit) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    if (reach == GenreReach::Few) {
        sql += fmt::format(
            "SELECT a.id FROM albums a WHERE a.id IN {} AND NOT a.name LIKE ? AND NOT a.artist LIKE ? "
            "ORDER BY a.name LIMIT ?",
            kAlbumsWithGenreMatch);
    } else {
        // Along the name index, stopping at the limit.
        sql += fmt::format(
            "SELECT a.id FROM albums a WHERE NOT a.name LIKE ? AND NOT a.artist LIKE ? "
            "AND EXISTS (SELECT 1 FROM songs gs WHERE gs.album_id = a.id AND +gs.status = 'ready' AND {}) "
            "ORDER BY a.name LIMIT ?",
            songGenreMatch("gs"));
    }
    statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(limit);
    statement.sql = std::move(sql);
    return statement;
}

Statement albumNameAndArtistTier(const SearchTerms& terms) {
    Statement statement;
    statement.sql =
        "SELECT a.id FROM albums a WHERE a.name LIKE ? OR a.artist LIKE ? "
        "ORDER BY a.name LIKE ? DESC, a.artist LIKE ? DESC, a.name LIMIT ?";
    for (int i = 0; i < 4; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(kSearchAlbumLimit);
    return statement;
}

// The cards of the chosen albums, in the complete statement's order.
Statement albumCards(const SearchTerms& terms, const db::Rows& page) {
    Statement statement;
    std::vector<std::string> ids;
    for (const db::Row& row : page.rows) ids.push_back(row.text(0));
    statement.params.push_back(db::valueList(ids));
    statement.sql = fmt::format(
        "{} WHERE a.id IN {} GROUP BY a.id ORDER BY a.name LIKE ? DESC, a.artist LIKE ? DESC, a.name",
        library::kAlbumCardSelect, db::kValueList);
    statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(terms.rawPattern);
    return statement;
}

}  // namespace

SongSearchRoute songSearchRouteFor(std::string_view trimmedQuery) {
    if (trimmedQuery.find_first_not_of('%') == std::string_view::npos) return SongSearchRoute::EveryText;
    std::size_t run = 0;
    for (char c : trimmedQuery) {
        if (c == '%' || c == '_') {
            run = 0;
        } else if (!isContinuationByte(c) && ++run >= kIndexedRun) {
            return SongSearchRoute::Indexed;
        }
    }
    return SongSearchRoute::Scan;
}

Result<db::Rows> findSongRowsByTier(db::Executor& db, const SearchTerms& terms, SongSearchRoute route,
                                    GenreLinkCount& linkCount) {
    if (route == SongSearchRoute::EveryText) return everyTextSongRows(db, terms, linkCount);
    return indexedSongRows(db, terms, linkCount);
}

Result<db::Rows> findAlbumRowsByTier(db::Executor& db, const SearchTerms& terms, GenreLinkCount& linkCount) {
    db::Rows page;
    if (auto s = appendRows(db, albumNameAndArtistTier(terms), page); !s) return s.error();
    if (remaining(page, kSearchAlbumLimit) > 0) {
        auto reach = genreReach(db, terms, remaining(page, kSearchAlbumLimit), linkCount);
        if (!reach) return reach.error();
        if (*reach != GenreReach::None) {
            const Statement genreTier = albumGenreTier(terms, *reach, remaining(page, kSearchAlbumLimit));
            if (auto s = appendRows(db, genreTier, page); !s) return s.error();
        }
    }
    if (page.rows.empty()) return db::Rows{};
    const Statement cardStatement = albumCards(terms, page);
    auto cards = db.query(cardStatement.sql, cardStatement.params);
    if (!cards) return cards.error();
    return std::move(*cards);
}

}  // namespace auralcrate::api
