// Audio files that took their final names under the processed folder while
// their songs were not stored yet. A process killed between the rename and
// the song's commit would otherwise leave a file that no song owns, which
// also pushes the song, imported again, onto a digest-suffixed name.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::ingest {

// Who published the file: one pass runs at a time, while a pending file's
// import runs on a request beside it.
enum class ImportKind { Pass, Pending };

// Records the path before the file is renamed onto it. A stale record of the
// same path (its import failed long ago) is replaced.
Status noteUnfinishedImport(db::Executor& db, const std::string& processedPath, ImportKind kind);

// Deletes the record inside the song's own transaction, so that the record
// and the row never exist together nor both go missing.
Status finishUnfinishedImport(db::Executor& tx, const std::string& processedPath);

// Drops the record of an import that failed and removed its file again.
void forgetUnfinishedImport(db::Executor& db, const std::string& processedPath);

// Which records are settled: at a pass's start only the passes' own (a
// pending import may be running beside it); at the process's start all.
enum class SettleScope { PassImports, All };

// For each recorded import: its file is removed unless a song owns it (the
// source is still where it was, so the import can run again and take the
// plain name), then the record goes. Only recorded paths are touched, never
// a file someone put into the processed folder. Returns the files removed.
Result<std::int64_t> settleUnfinishedImports(db::Database& db, SettleScope scope);

}  // namespace auralcrate::ingest
