/*
 * Each search binds the typed text as a LIKE pattern, lets the database order and limit the rows,
 * and then copies those with usable key columns into result structs. The limit applies before that
 * check, so skipped rows make a list shorter and are not replaced by later matches.
 */
#include "library/library_search.h"

#include <variant>

namespace auralcrate::library {
namespace {

std::string containsPattern(const std::string& text) {
    return "%" + text + "%";
}

// A row whose key columns hold no text (written by hand) is left out.
bool hasTexts(const db::Row& row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::holds_alternative<std::string>(row.value(i))) return false;
    }
    return true;
}

}  // namespace

Result<std::vector<FoundArtist>> searchArtists(db::Executor& db, const std::string& text) {
    auto rows = db.query("SELECT id, name FROM artists WHERE name LIKE ? ORDER BY name LIMIT ?",
                         {containsPattern(text), static_cast<std::int64_t>(kLibrarySearchLimit)});
    if (!rows) return rows.error();
    std::vector<FoundArtist> artists;
    for (const auto& row : rows->rows) {
        if (hasTexts(row, 2)) artists.push_back({row.text(0), row.text(1)});
    }
    return artists;
}

// The pattern is bound once and used three times as ?1. The CASE gives name matches 0 and
// artist-only matches 1: for "blue", an album "Blue Hour" comes before an album "Amber" by "Blue
// Band". The LEFT JOIN keeps albums whose artist text has no artist row.
Result<std::vector<FoundAlbum>> searchAlbums(db::Executor& db, const std::string& text) {
    auto rows = db.query(
        "SELECT al.id, al.name, al.artist, COALESCE(ar.id, '') FROM albums al "
        "LEFT JOIN artists ar ON ar.name = al.artist "
        "WHERE al.name LIKE ?1 OR al.artist LIKE ?1 "
        "ORDER BY CASE WHEN al.name LIKE ?1 THEN 0 ELSE 1 END, al.name LIMIT ?2",
        {containsPattern(text), static_cast<std::int64_t>(kLibrarySearchLimit)});
    if (!rows) return rows.error();
    std::vector<FoundAlbum> albums;
    for (const auto& row : rows->rows) {
        // Only the id and name must be text; an album without an artist text is still listed.
        if (hasTexts(row, 2)) albums.push_back({row.text(0), row.text(1), row.text(2), row.text(3)});
    }
    return albums;
}

}  // namespace auralcrate::library
