// The statements a connection keeps for exec and query, one per SQL text
// (prepared once, reset after each use), and the one budget all connections
// of a database share: kept statements hold the memory of their plans, and
// a bound per connection would multiply with the readers.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace auralcrate::db {

// Statements kept over all connections of one database (the writer and every
// reader together).
inline constexpr std::size_t kMaxKeptStatements = 1024;

class KeptStatementBudget {
public:
    explicit KeptStatementBudget(std::size_t limit = kMaxKeptStatements) : limit_(limit) {}
    bool full() const { return used_.load() >= limit_; }
    std::size_t used() const { return used_.load(); }
    std::size_t limit() const { return limit_; }
    void take() { ++used_; }
    void giveBack() { --used_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

// One connection's kept statements, least recently used last. Only the
// connection's current user touches it (the writer's lock holder, a reader's
// lease holder), or someone who made sure it has none (an idle reader under
// the pool's lock).
class KeptStatements {
public:
    explicit KeptStatements(KeptStatementBudget& budget) : budget_(budget) {}
    ~KeptStatements();
    KeptStatements(const KeptStatements&) = delete;
    KeptStatements& operator=(const KeptStatements&) = delete;

    // The statement kept for sql, now the most recently used; nullptr when none.
    sqlite3_stmt* find(std::string_view sql);
    // Keeps stmt for sql (not kept yet) and counts it against the budget.
    void keep(std::string_view sql, sqlite3_stmt* stmt);
    // Finalizes the least recently used statement; false when none is kept.
    bool dropOldest();
    std::size_t size() const { return order_.size(); }
    bool contains(std::string_view sql) const { return byText_.count(sql) > 0; }

private:
    using Entry = std::pair<std::string, sqlite3_stmt*>;
    KeptStatementBudget& budget_;
    std::list<Entry> order_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> byText_;  // views into order_
};

}  // namespace auralcrate::db
