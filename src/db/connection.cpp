#include "db/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace auralcrate::db {
namespace {

// A -wal beside the file that holds frames: the untouched read must see
// them, and a read-only connection would rewrite the -shm to index them.
bool hasWriteAheadLog(const std::string& path) {
    struct stat st {};
    return ::stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

int openFlags(ConnectionRole role) {
    // Each connection is used by one thread at a time (the writer under its
    // lock, a reader by its lease holder), so SQLite's own connection mutex,
    // taken again by every column read, is left out.
    constexpr int kCommon = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    switch (role) {
        case ConnectionRole::Bare:
        case ConnectionRole::Writer:
            return kCommon | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        case ConnectionRole::Reader:
            return kCommon | SQLITE_OPEN_READONLY;
        case ConnectionRole::Untouched:
            break;
    }
    return kCommon | SQLITE_OPEN_READWRITE;
}

// The file name SQLite is given: the untouched read of a file without a log
// opens it immutable (no locks, no -wal, no -shm); with a log it opens the
// file itself and keeps the log's index in its own memory (below).
std::string openName(const std::string& path, ConnectionRole role) {
    if (role != ConnectionRole::Untouched || hasWriteAheadLog(path)) return path;
    std::string uri = "file:";
    for (char c : path) {
        if (c == '?' || c == '#' || c == '%') {
            static const char* kHex = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?mode=ro&immutable=1";
}

Status run(sqlite3* handle, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &err) == SQLITE_OK) return {};
    std::string message = err ? err : sqlite3_errmsg(handle);
    sqlite3_free(err);
    return internal(std::string(sql) + ": " + message);
}

Status configure(sqlite3* handle, ConnectionRole role) {
    sqlite3_extended_result_codes(handle, 1);
    switch (role) {
        case ConnectionRole::Bare:
            return {};
        case ConnectionRole::Writer:
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
            if (auto s = run(handle, "PRAGMA foreign_keys = ON"); !s) return s;
            if (auto s = run(handle, "PRAGMA journal_mode = WAL"); !s) return s;
            return run(handle,
                       ("PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimitBytes)).c_str());
        case ConnectionRole::Reader:
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
            if (auto s = run(handle, "PRAGMA foreign_keys = ON"); !s) return s;
            break;
        case ConnectionRole::Untouched:
            // Exclusive locking keeps the log's index in heap memory, so the
            // -shm is neither made nor written; query_only and no checkpoint
            // on close keep the file and its log as they are.
            if (auto s = run(handle, "PRAGMA query_only = 1"); !s) return s;
            if (auto s = run(handle, "PRAGMA locking_mode = EXCLUSIVE"); !s) return s;
            break;
    }
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        return internal(sqlite3_errmsg(handle));
    return {};
}

Result<sqlite3*> openOnce(const std::string& path, ConnectionRole role) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(openName(path, role).c_str(), &handle, openFlags(role), nullptr);
    Status configured = rc == SQLITE_OK
                            ? configure(handle, role)
                            : Status(internal(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
    if (!configured) {
        sqlite3_close(handle);
        return configured.error();
    }
    return handle;
}

// The exclusive lock of the untouched read is taken by its first read; while
// another program has the file open (a shell, a backup tool) it cannot be had.
bool lockedByAnother(sqlite3* handle) {
    const int rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return (rc & 0xff) == SQLITE_BUSY;
}

}  // namespace

bool isInMemoryPath(const std::string& path) {
    return path == ":memory:" || path.rfind("file:", 0) == 0;
}

Result<sqlite3*> openConnection(const std::string& path, ConnectionRole role) {
    const bool creates = role == ConnectionRole::Bare || role == ConnectionRole::Writer;
    if (creates && !isInMemoryPath(path)) {
        // Created readable and writable by the owner only: the file holds
        // password hashes, sessions and a service secret. SQLite creates
        // -wal/-shm with the main file's permissions.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return internal("unable to open database file: " + path);
        ::close(fd);
    }
    auto opened = openOnce(path, role);
    if (!opened || role != ConnectionRole::Untouched || !lockedByAnother(*opened)) return opened;
    // That program's connection keeps the log's index current, so an ordinary
    // read-only connection reads through it, and makes or rewrites no file:
    // the -wal and -shm are there already, and it cannot write.
    sqlite3_close(*opened);
    return openOnce(path, ConnectionRole::Reader);
}

}  // namespace auralcrate::db
