// The read-only connections beside the writer, shared by parties (the
// signed-in user, or the client address when signed out, as the handler
// threads' turn key says; background work is a party of its own).
//
// Why the sign-in check never waits behind a long statement: one reader is
// kept for point lookups (Lookup leases: the session check of every
// request) and nothing else may take it, while a lookup may also take any
// idle shared reader. Long statements (Long leases: the inspector's, typed by
// a person and of any length) take at most kLongStatementReaders of the
// shared readers, at most one per party, so the others stay free for the
// short reads of everyone else. Among those waiting, a party holding its
// share (half the shared readers) or more is served only after every party
// below it: the biggest holder gives way, never a newcomer. A lease that
// cannot be had by its deadline fails as Unavailable instead of waiting on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/database.h"
#include "db/kept_statements.h"

struct sqlite3;

namespace auralcrate::db {

// What a lease is for, which decides the readers it may take.
enum class ReadKind {
    Short,   // a kept statement of query/forEachRow, a read transaction
    Long,    // a statement prepared on its own (prepareRead)
    Lookup,  // a point lookup by key
};

// Long statements at once over all parties, out of kReaderConnections.
inline constexpr std::size_t kLongStatementReaders = kReaderConnections / 2;

// One read-only connection and the statements it keeps. Only the holder of
// its lease uses it.
struct Reader {
    Reader(sqlite3* handle, KeptStatementBudget& budget, bool forLookups)
        : handle(handle), kept(budget), forLookups(forLookups) {}
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    sqlite3* const handle;
    KeptStatements kept;
    const bool forLookups;
};

class ReaderPool {
public:
    explicit ReaderPool(ReaderOptions options) : options_(options) {}

    // Adds a reader (kept for lookups, or shared); before the first lease.
    void add(std::unique_ptr<Reader> reader);
    std::size_t size() const { return readers_.size(); }

    // A reader for kind, for the current party (support::currentParty()),
    // waiting at most the lease deadline; Unavailable after it.
    Result<ReaderLease> lease(ReadKind kind);
    void giveBack(Reader* reader);

    // Calls work with the kept statements of the readers nobody holds, under
    // the pool's lock (none can be leased meanwhile), for the statement
    // budget's evictions.
    template <typename Work>
    void withIdle(Work work) {
        std::lock_guard lock(mutex_);
        std::vector<KeptStatements*> idle;
        for (Reader* reader : idle_) idle.push_back(&reader->kept);
        work(idle);
    }

    // Holds new long statements back and waits until none runs, at most
    // until the deadline; true when none runs. Until resumeLongStatements,
    // Long leases wait (their own deadline still counts).
    bool pauseLongStatements(std::chrono::steady_clock::time_point until);
    void resumeLongStatements();

    // SQL texts that turned out to write (or to concern the connection):
    // they go straight to the writer from then on.
    bool forWriter(std::string_view sql);
    void rememberForWriter(std::string_view sql);

private:
    friend struct DatabaseProbe;  // tests count the waiting leases
    struct Waiter {
        std::string party;
        ReadKind kind;
        std::uint64_t ticket;
    };
    struct Lent {
        std::string party;
        bool isLong = false;
    };
    struct Holding {
        std::size_t all = 0;
        std::size_t longs = 0;
    };
    struct SqlTextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // The idle reader waiter may take now, or nullptr: it waits while a
    // waiter before it in the serving order could take the same reader.
    Reader* grantableLocked(const Waiter& waiter);
    Reader* idleReaderLocked(const Waiter& waiter);
    bool longAllowedLocked(const Waiter& waiter);
    // Whether a serves before b: below its share first, then the party that
    // holds fewer, then the earlier arrival.
    bool servesBeforeLocked(const Waiter& a, const Waiter& b);
    std::size_t shareLocked() const;

    const ReaderOptions options_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::size_t sharedReaders_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reader*> idle_;                                                  // under mutex_
    std::list<const Waiter*> waiting_;                                           // under mutex_
    std::unordered_map<std::string, Holding> holdings_;                          // under mutex_, by party
    std::unordered_map<Reader*, Lent> lent_;                                     // under mutex_
    std::size_t longsOut_ = 0;                                                   // under mutex_
    bool longPaused_ = false;                                                    // under mutex_
    std::uint64_t nextTicket_ = 0;                                               // under mutex_
    std::unordered_set<std::string, SqlTextHash, std::equal_to<>> writerTexts_;  // under mutex_
};

}  // namespace auralcrate::db
