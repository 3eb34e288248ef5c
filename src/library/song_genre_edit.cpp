/*
 * Free-form texts are first reduced to canonical names, which are then written as the song's
 * complete genre list. replaceSongGenres stores the names as given, so callers should pass it the
 * output of canonicalGenreNames. Every failure returns before the commit, which is what keeps the
 * old links in place.
 */
#include "library/song_genre_edit.h"

#include <set>

#include "db/genres.h"
#include "uuidgen/uuid.h"

namespace auralcrate::library {

std::vector<std::string> canonicalGenreNames(const std::vector<std::string>& texts) {
    // std::string compares like memcmp, so the set is in byte order.
    std::set<std::string> names;
    for (const auto& text : texts) {
        std::string name = db::canonicalizeGenre(text);
        if (!name.empty()) names.insert(std::move(name));
    }
    return {names.begin(), names.end()};
}

Status replaceSongGenres(db::Database& db, const std::string& songId, const std::vector<std::string>& names) {
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return internal("failed to start transaction");
    // Clearing comes first, so an empty list of names leaves the song with no genres.
    if (!tx->exec("DELETE FROM song_genres WHERE song_id = ?", {songId}))
        return internal("failed to clear genres");
    for (const auto& name : names) {
        // The new id is used only when the name is new. For an existing genre the insert is
        // ignored and the generated id is lost, so the id must be read back by name before
        // linking.
        if (!tx->exec("INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)",
                      {uuidgen::generateUUID(), name}))
            return internal("failed to save genres");
        auto genre = tx->queryRow("SELECT id FROM genres WHERE name = ?", {name});
        if (!genre || !genre->has_value()) return internal("failed to resolve genre");
        const std::string genreId = (*genre)->text(0);
        // OR IGNORE lets a name that occurs twice in the list link once instead of failing the
        // edit.
        if (!tx->exec("INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (?, ?, ?)",
                      {songId, genreId, std::string(kGenreSourceAdmin)}))
            return internal("failed to link genres");
        if (!db::mapGenreToTopReporting(*tx, genreId, name)) return internal("failed to map genres");
    }
    if (!tx->commit()) return internal("failed to commit genre changes");
    return {};
}

}  // namespace auralcrate::library
