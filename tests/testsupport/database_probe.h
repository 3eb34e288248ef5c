// What tests look at inside a Database: its kept statements and its readers.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "db/database.h"
#include "db/reader_pool.h"

namespace auralcrate::db {

struct DatabaseProbe {
    // Kept over every connection (the writer and the readers together).
    static std::size_t keptStatements(const Database& db) { return db.budget_.used(); }
    static std::size_t keptLimit(const Database& db) { return db.budget_.limit(); }
    static std::size_t writerKept(const Database& db) { return db.kept_.size(); }
    // Whether the writer keeps a statement for sql.
    static bool writerKeeps(const Database& db, std::string_view sql) { return db.kept_.contains(sql); }
    // Readers open, the one kept for lookups included.
    static std::size_t readers(const Database& db) { return db.readers_ ? db.readers_->size() : 0; }
    // Leases waiting for a reader now.
    static std::size_t waitingForReaders(Database& db) {
        if (!db.readers_) return 0;
        std::lock_guard lock(db.readers_->mutex_);
        return db.readers_->waiting_.size();
    }
};

}  // namespace auralcrate::db
