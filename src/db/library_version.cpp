/*
 * Maintains a one-row change counter that triggers raise whenever watched library rows change.
 * ensureLibraryVersion assembles one script, the table first and then three triggers per watched
 * table, and runs it. readLibraryVersion returns the counter together with SQLite's schema
 * version, so it needs that setup to have run.
 */
#include "db/library_version.h"

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace auralcrate::db {
namespace {

// The CHECK allows a single row, and OR IGNORE keeps its count when the script runs again.
constexpr std::string_view kTable = R"sql(
CREATE TABLE IF NOT EXISTS library_version (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    changes INTEGER NOT NULL
);
INSERT OR IGNORE INTO library_version (id, changes) VALUES (1, 0);
)sql";

struct Watched {
    std::string_view table;
    // The columns whose update counts; empty for every update. The songs'
    // other columns (loudness, covers, review state) change often and are
    // read by no one who keeps library rows.
    std::string_view updateOf;
};

constexpr std::array<Watched, 5> kWatched = {{
    {"songs", "id, title, artist, added_at, status"},
    {"song_artists", ""},
    {"song_genres", ""},
    {"artist_genres", ""},
    {"genre_top_map", ""},
}};

// SQLite triggers fire per row, so a statement that inserts ten songs raises the counter by ten;
// only a difference between two values has meaning.
constexpr std::string_view kBump = "UPDATE library_version SET changes = changes + 1 WHERE id = 1;";

}  // namespace

Status ensureLibraryVersion(Executor& executor) {
    std::string script(kTable);
    for (const Watched& watched : kWatched) {
        const std::string update =
            watched.updateOf.empty() ? "UPDATE" : fmt::format("UPDATE OF {}", watched.updateOf);
        for (const auto& [name, event] : {std::pair<std::string_view, std::string>{"insert", "INSERT"},
                                          {"update", update},
                                          {"delete", "DELETE"}}) {
            // For songs and "update" this gives library_version_songs_update, AFTER UPDATE OF the
            // listed columns. A trigger that already exists under its name is left as it is, even
            // if the column list here has changed.
            script += fmt::format(
                "CREATE TRIGGER IF NOT EXISTS library_version_{0}_{1} AFTER {2} ON {0} BEGIN {3} END;\n",
                watched.table, name, event, kBump);
        }
    }
    if (auto s = executor.execScript(script); !s) return Error("library version: " + s.error().message);
    return {};
}

std::optional<LibraryVersion> readLibraryVersion(Executor& executor) {
    // One statement reads both values, so they belong to the same snapshot. A missing counter row
    // makes the subquery NULL, which is why NULL is checked below.
    auto row = executor.queryRow(
        "SELECT (SELECT changes FROM library_version WHERE id = 1), "
        "(SELECT schema_version FROM pragma_schema_version)");
    if (!row || !row->has_value() || (*row)->isNull(0) || (*row)->isNull(1)) return std::nullopt;
    return LibraryVersion{(*row)->integer(0), (*row)->integer(1)};
}

}  // namespace auralcrate::db
