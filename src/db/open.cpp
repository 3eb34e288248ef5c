#include "db/open.h"

#include <array>
#include <string_view>

#include "db/genres.h"
#include "db/library_version.h"
#include "db/migrations/migrations.h"
#include "db/schema.h"
#include "db/song_search_index.h"
#include "support/log.h"

namespace auralcrate::db {
namespace {

// In this order, each as a statement of its own, on the one connection.
constexpr std::array<std::string_view, 3> kConnectionPragmas = {
    "PRAGMA foreign_keys = ON;",
    "PRAGMA journal_mode = WAL;",
    "PRAGMA busy_timeout = 2500;",
};

}  // namespace

Result<std::unique_ptr<Database>> open(const std::string& path) {
    // Before anything may write: even the journal pragma rewrites the header
    // of a file that a newer version left in another journal mode.
    if (Status known = migrations::refuseNewerDatabase(path); !known) return known.error();
    auto opened = Database::openFile(path);
    if (!opened) return opened.error();
    // From here on every early return destroys the handle, which closes it.
    std::unique_ptr<Database> database = std::move(*opened);

    for (std::string_view pragma : kConnectionPragmas) {
        if (auto r = database->exec(pragma); !r) return r.error();
    }
    if (auto s = ensureSchema(*database); !s) return s.error();
    log::line("Running DB migrations");
    if (auto s = migrations::run(*database); !s) return s.error();
    if (auto s = ensureSongSearchIndex(*database); !s) return s.error();
    if (auto s = ensureLibraryVersion(*database); !s) return s.error();
    if (auto s = mapAllUnmappedGenres(*database); !s) return s.error();
    // Last: from here on reads leave the writer to the writes.
    if (auto s = database->openReaders(); !s) return s.error();
    return database;
}

}  // namespace auralcrate::db
