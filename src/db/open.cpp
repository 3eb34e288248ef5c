#include "db/open.h"

#include <chrono>

#include "db/genres.h"
#include "db/library_version.h"
#include "db/migrations/migrations.h"
#include "db/schema.h"
#include "db/song_search_index.h"
#include "support/log.h"

namespace auralcrate::db {

Result<std::unique_ptr<Database>> open(const std::string& path) {
    // Before anything may write: even the journal pragma rewrites the header
    // of a file that a newer version left in another journal mode.
    if (Status known = migrations::refuseNewerDatabase(path); !known) return known.error();
    auto opened = Database::openWriter(path);
    if (!opened) return opened.error();
    // From here on every early return destroys the handle, which closes it.
    std::unique_ptr<Database> database = std::move(*opened);
    if (auto s = ensureSchema(*database); !s) return s.error();
    log::line("Running DB migrations");
    if (auto s = migrations::run(*database); !s) return s.error();
    if (auto s = ensureSongSearchIndex(*database); !s) return s.error();
    if (auto s = ensureLibraryVersion(*database); !s) return s.error();
    if (auto s = mapAllUnmappedGenres(*database); !s) return s.error();
    // A log an earlier run left large goes back into the file while nothing
    // else reads it.
    if (auto truncated = database->truncateLog(std::chrono::milliseconds(0)); !truncated)
        return truncated.error();
    // Last: from here on reads leave the writer to the writes.
    if (auto s = database->openReaders(); !s) return s.error();
    return database;
}

}  // namespace auralcrate::db
