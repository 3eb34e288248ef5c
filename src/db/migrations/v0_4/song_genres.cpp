#include "db/migrations/legacy_genres.h"
#include "db/migrations/v0_4/v0_4.h"
#include "db/schema.h"
#include "support/unicode_text.h"

namespace auralcrate::db::migrations::v0_4 {
namespace {

Status linkSongGenres(Executor& tx, const std::string& songId, const std::string& legacyValue) {
    for (const std::string& piece : splitLegacyGenres(legacyValue)) {
        // This first backfill only lower-cases; full canonicalisation came later.
        auto genreId = ensureGenreId(tx, text::toLower(piece));
        if (!genreId) return genreId.error();
        auto linked =
            tx.exec("INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (?, ?, 'legacy')",
                    {songId, *genreId});
        if (!linked) return linked.error();
    }
    return {};
}

}  // namespace

Status migrateSongGenres(Executor& tx) {
    auto hasGenre = db::columnExists(tx, "songs", "genre");
    if (!hasGenre) return hasGenre.error();
    auto hasLinks = db::tableExists(tx, "song_genres");
    if (!hasLinks) return hasLinks.error();
    if (!*hasGenre || !*hasLinks) return {};

    auto songs = tx.query(
        "SELECT id, genre FROM songs WHERE genre IS NOT NULL "
        "AND NOT EXISTS (SELECT 1 FROM song_genres WHERE song_genres.song_id = songs.id)");
    if (!songs) return songs.error();
    for (const auto& row : songs->rows) {
        const std::string value = row.text(1);
        if (text::trimSpace(value).empty()) continue;
        if (auto s = linkSongGenres(tx, row.text(0), value); !s) return s;
    }
    return {};
}

}  // namespace auralcrate::db::migrations::v0_4
