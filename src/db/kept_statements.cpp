/*
 * Keeps prepared SQLite statements in a list ordered by last use, with a hash index from SQL text
 * to list node and one shared budget unit held per entry.
 */
#include "db/kept_statements.h"

#include <sqlite3.h>

namespace auralcrate::db {

KeptStatements::~KeptStatements() {
    while (dropOldest()) {
    }
}

sqlite3_stmt* KeptStatements::find(std::string_view sql) {
    auto it = byText_.find(sql);
    if (it == byText_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterators in the index stay valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void KeptStatements::keep(std::string_view sql, sqlite3_stmt* stmt) {
    order_.emplace_front(std::string(sql), stmt);
    // The key must view the string inside the list node, not the caller's sql, which may be gone
    // later.
    byText_.emplace(order_.front().first, order_.begin());
    budget_.take();
}

bool KeptStatements::dropOldest() {
    if (order_.empty()) return false;
    Entry& oldest = order_.back();
    // Erased before pop_back, which destroys the text this key views.
    byText_.erase(oldest.first);
    sqlite3_finalize(oldest.second);
    order_.pop_back();
    budget_.giveBack();
    return true;
}

}  // namespace auralcrate::db
