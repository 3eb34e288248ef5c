/*
 * Helps migrations turn a comma-separated genre column into genre rows: one function splits the
 * value, the other finds or creates the id for a name.
 */
#include "db/migrations/legacy_genres.h"

#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::db::migrations {

Result<std::string> ensureGenreId(Executor& tx, const std::string& name) {
    auto inserted =
        tx.exec("INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {uuidgen::generateUUID(), name});
    if (!inserted) return inserted.error();
    // Read back because an ignored insert leaves the older row, whose id differs from the UUID
    // just generated.
    auto row = tx.queryRow("SELECT id FROM genres WHERE name = ?", {name});
    if (!row) return row.error();
    if (!row->has_value()) return internal("genre " + name + " missing after insert");
    return (*row)->text(0);
}

std::vector<std::string> splitLegacyGenres(const std::string& value) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        // After the last comma the count is npos - start, which substr cuts to the rest of the
        // text. "Rock, ,Pop" gives "Rock" and "Pop".
        std::string piece = text::trimSpace(std::string_view(value).substr(start, comma - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

}  // namespace auralcrate::db::migrations
