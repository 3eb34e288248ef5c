#include "db/migrations/legacy_genres.h"
#include "db/migrations/v0_5/v0_5.h"
#include "db/schema.h"
#include "support/unicode_text.h"

namespace auralcrate::db::migrations::v0_5 {
namespace {

// One legacy comma-separated column and the link table its genres move into.
struct LegacyColumn {
    const char* table;
    const char* column;
    const char* selectOwners;  // id and column value of every non-NULL owner
    const char* insertLink;    // owner id, genre id, source
    const char* drop;
    const char* dropContext;
};

constexpr LegacyColumn kSongGenre = {
    "songs",
    "genre",
    "SELECT id, genre FROM songs WHERE genre IS NOT NULL",
    "INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (?, ?, ?)",
    "ALTER TABLE songs DROP COLUMN genre",
    "drop songs.genre: ",
};

constexpr LegacyColumn kArtistGenres = {
    "artists",
    "genres",
    "SELECT id, genres FROM artists WHERE genres IS NOT NULL",
    "INSERT OR IGNORE INTO artist_genres (artist_id, genre_id, source) VALUES (?, ?, ?)",
    "ALTER TABLE artists DROP COLUMN genres",
    "drop artists.genres: ",
};

Status linkLegacyGenres(Executor& tx, const LegacyColumn& legacy) {
    auto exists = db::columnExists(tx, legacy.table, legacy.column);
    if (!exists) return exists.error();
    if (!*exists) return {};
    auto owners = tx.query(legacy.selectOwners);
    if (!owners) return owners.error();
    for (const auto& row : owners->rows) {
        const std::string value = row.text(1);
        if (text::trimSpace(value).empty()) continue;
        for (const std::string& piece : splitLegacyGenres(value)) {
            std::string name = canonicalizeGenre(piece);
            if (name.empty()) continue;
            auto genreId = ensureGenreId(tx, name);
            if (!genreId) return genreId.error();
            auto linked = tx.exec(legacy.insertLink, {row.text(0), *genreId, std::string("legacy")});
            if (!linked) return linked.error();
        }
    }
    return {};
}

// An SQLite without DROP COLUMN keeps the column; that is not a failure.
bool isToleratedDropError(const Error& error) {
    const std::string message = text::toLower(error.message);
    return message.find("syntax error") != std::string::npos ||
           message.find("near \"drop\"") != std::string::npos ||
           message.find("no such column") != std::string::npos;
}

Status dropLegacyColumn(Executor& tx, const LegacyColumn& legacy) {
    auto exists = db::columnExists(tx, legacy.table, legacy.column);
    if (!exists) return exists.error();
    if (!*exists) return {};
    auto dropped = tx.exec(legacy.drop);
    if (!dropped && !isToleratedDropError(dropped.error())) return dropped.error().wrap(legacy.dropContext);
    return {};
}

}  // namespace

Status cleanupLegacyGenreColumns(Executor& tx) {
    if (auto s = linkLegacyGenres(tx, kSongGenre); !s) return s;
    if (auto s = linkLegacyGenres(tx, kArtistGenres); !s) return s;
    if (auto s = dropLegacyColumn(tx, kSongGenre); !s) return s;
    return dropLegacyColumn(tx, kArtistGenres);
}

}  // namespace auralcrate::db::migrations::v0_5
