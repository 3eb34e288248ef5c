// How every connection of the process is opened and set up: the one home of
// the open flags and the per-connection pragmas, so the writer, the readers
// and the version check before the migrations cannot drift apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/result.h"

struct sqlite3;

namespace auralcrate::db {

enum class ConnectionRole {
    // Read-write, created owner-only when missing, nothing set: a file built
    // by hand (tests, older layouts).
    Bare,
    // The process's writer: Bare plus foreign keys, the write-ahead log, its
    // size limit and the busy timeout.
    Writer,
    // A reader beside the writer: read-only, foreign keys, the busy timeout;
    // it never checkpoints (that is the writer's work), not even when it
    // closes last.
    Reader,
    // An existing file read without writing a byte in its folder: no -wal or
    // -shm created, none rewritten, for the version check that may refuse
    // the file. Beside another program's connection it reads as a Reader.
    Untouched,
};

// How long a statement waits for a lock another connection holds: while a
// checkpoint or a recovery holds it (writes are serialised in the process),
// or another program's short write.
inline constexpr int kBusyTimeoutMs = 2500;

// What the write-ahead log is cut back to whenever it starts over, so a log
// that once grew under overlapping reads gives its disk back.
inline constexpr std::int64_t kJournalSizeLimitBytes = 4 * 1024 * 1024;

// Opens path in the role with its settings; the caller owns the handle
// (sqlite3_close). An error names what failed.
Result<sqlite3*> openConnection(const std::string& path, ConnectionRole role);

// True for the paths that name no file of their own (":memory:", a "file:" URI).
bool isInMemoryPath(const std::string& path);

}  // namespace auralcrate::db
