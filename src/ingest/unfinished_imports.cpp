/*
 * Keeps a database record of audio files that get their final names before their songs are stored,
 * and clears up after imports that never finished. An import notes its path first; the record then
 * goes in the song's transaction, or is forgotten after a failure. Settling works through what
 * remains: it deletes a file that no song owns and drops the record, unless the removal failed.
 */
#include "ingest/unfinished_imports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/clock.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::ingest {
namespace {

// The text is stored in the kind column and matched again when only the passes' records are
// settled, so a changed word would leave rows written earlier unmatched.
const char* kindText(ImportKind kind) {
    return kind == ImportKind::Pass ? "pass" : "pending";
}

bool ownedBySong(db::Database& db, const std::string& path) {
    auto row = db.queryRow("SELECT 1 FROM songs WHERE processed_path = ? LIMIT 1", {path});
    // Keeping an orphan costs a file; removing a song's audio breaks the song.
    return !row || row->has_value();
}

enum class Removal { Removed, Absent, Failed };

// Uses lstat so that a link is judged itself and its target is never touched. A file that vanishes
// between lstat and unlink counts as absent, since the wanted state is reached either way.
Removal removeUnowned(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Removal::Absent : Removal::Failed;
    if (!S_ISREG(st.st_mode)) return Removal::Absent;  // nothing an import writes: left alone
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return Removal::Absent;
        log::printf("Processor: failed to remove unfinished import {}: {}", path,
                    support::pathError("remove", path, errno).message);
        return Removal::Failed;
    }
    log::printf("Processor: removed {}, whose song was never stored", path);
    return Removal::Removed;
}

}  // namespace

Status noteUnfinishedImport(db::Executor& db, const std::string& processedPath, ImportKind kind) {
    auto noted = db.exec(
        "INSERT OR REPLACE INTO unfinished_imports (processed_path, kind, created_at) VALUES (?, ?, ?)",
        {processedPath, std::string(kindText(kind)), unixNow()});
    if (!noted) return noted.error();
    return {};
}

// Succeeds also when no record matches, because a DELETE that finds no rows is not an error.
Status finishUnfinishedImport(db::Executor& tx, const std::string& processedPath) {
    auto done = tx.exec("DELETE FROM unfinished_imports WHERE processed_path = ?", {processedPath});
    if (!done) return done.error();
    return {};
}

void forgetUnfinishedImport(db::Executor& db, const std::string& processedPath) {
    if (Status forgotten = finishUnfinishedImport(db, processedPath); !forgotten) {
        // The next settling finds no file there and drops the record then.
        log::printf("Processor: failed to drop the record of {}: {}", processedPath,
                    forgotten.error().message);
    }
}

Result<std::int64_t> settleUnfinishedImports(db::Database& db, SettleScope scope) {
    auto rows = scope == SettleScope::All
                    ? db.query("SELECT processed_path FROM unfinished_imports")
                    : db.query("SELECT processed_path FROM unfinished_imports WHERE kind = ?",
                               {std::string(kindText(ImportKind::Pass))});
    if (!rows) return rows.error();
    // With three records, one owned by a song, one with an orphaned file and one whose file is
    // gone, the result is 1 and all three records are dropped.
    std::int64_t removed = 0;
    for (const auto& row : rows->rows) {
        const std::string path = row.text(0);
        if (!ownedBySong(db, path)) {
            const Removal removal = removeUnowned(path);
            if (removal == Removal::Failed) continue;  // the record stays for the next try
            if (removal == Removal::Removed) ++removed;
        }
        forgetUnfinishedImport(db, path);
    }
    return removed;
}

}  // namespace auralcrate::ingest
