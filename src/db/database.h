// The process's SQLite database: one writer connection, a pool of read-only
// connections beside it (db/reader_pool.h), and their RAII guards.
//
// Every write runs on the writer under its lock from its first step to its
// reset, and a Transaction holds that lock from BEGIN to COMMIT/ROLLBACK, so
// writes are serialised on one connection as before. Every read outside a
// transaction (query, forEachRow, lookupRow, prepareRead, a ReadTransaction)
// runs on a reader instead: in WAL mode a reader sees the last commit and
// never waits for the writer, so a long statement holds one reader and never
// the others. Code that holds a Transaction must pass it down (as an
// Executor) instead of calling back into the Database: the writer's lock is
// not recursive, and a read on a reader would not see the transaction's own
// writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/kept_statements.h"
#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace auralcrate::db {

// A bound parameter or a column value.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Params = std::vector<Value>;

// Helpers to bind optional values: nullopt binds NULL.
Value nullableText(const std::optional<std::string>& v);

// One materialised result row. Accessors convert like SQLite does for the
// common cases and never throw: a NULL reads as 0 / 0.0 / "".
class Row {
public:
    explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
    std::size_t size() const { return values_.size(); }
    bool isNull(std::size_t i) const;
    std::int64_t integer(std::size_t i) const;
    double real(std::size_t i) const;
    std::string text(std::size_t i) const;
    std::optional<std::string> optText(std::size_t i) const;
    std::optional<std::int64_t> optInteger(std::size_t i) const;
    std::optional<double> optReal(std::size_t i) const;
    const Value& value(std::size_t i) const { return values_.at(i); }

private:
    std::vector<Value> values_;
};

struct Rows {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

// One result row while it is stepped, read in place: nothing is copied, and
// a text stays valid only until the visit returns. Accessors convert like
// Row's (a NULL reads as 0 / 0.0 / "") except that a text is read as SQLite
// reads it.
class RowView {
public:
    virtual ~RowView() = default;
    enum class Type { Null, Integer, Real, Text, Blob };
    virtual std::size_t size() const = 0;
    // What the column holds; a held Row keeps a blob as a text.
    virtual Type type(std::size_t i) const = 0;
    bool isNull(std::size_t i) const { return type(i) == Type::Null; }
    virtual std::int64_t integer(std::size_t i) const = 0;
    virtual double real(std::size_t i) const = 0;
    virtual std::string_view text(std::size_t i) const = 0;
};

// Called once per row, in the statement's order.
using RowVisitor = std::function<void(const RowView&)>;

// Where statements run: the Database itself (each call locks) or an open
// Transaction (already holds the lock). This is the `sqlExecutor` of the
// genre mapping and of every helper that may run inside a caller's transaction.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs one statement to its end; returns the number of changed rows.
    virtual Result<std::int64_t> exec(std::string_view sql, const Params& params = {}) = 0;
    // Runs one statement and returns all its rows.
    virtual Result<Rows> query(std::string_view sql, const Params& params = {}) = 0;
    // The first row, or nullopt when there is none.
    Result<std::optional<Row>> queryRow(std::string_view sql, const Params& params = {});
    // Runs one statement and hands each row to `visit` as it is stepped, for
    // reads too large to hold as Rows. The connection is held meanwhile:
    // `visit` must not run statements. This default goes through query().
    virtual Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit);
    // Runs a script of several statements without parameters.
    virtual Status execScript(std::string_view sql) = 0;
    virtual std::int64_t lastInsertRowId() = 0;
};

class Transaction;

// A column whose every read yields NULL in a statement prepared with it
// hidden: in results, expressions and conditions alike. Names compare without
// regard to ASCII case, as SQLite's own names do.
struct ColumnRef {
    std::string table;
    std::string column;
};

struct PrepareOptions {
    std::vector<ColumnRef> hiddenColumns;
};

class Database;
class ReaderPool;
struct Reader;
enum class ReadKind;
enum class ConnectionRole;

// A reader taken from the pool; it goes back when the lease ends.
class ReaderLease {
public:
    ReaderLease() = default;
    ReaderLease(ReaderPool& pool, Reader& reader) : pool_(&pool), reader_(&reader) {}
    ReaderLease(ReaderLease&& other) noexcept;
    ReaderLease& operator=(ReaderLease&&) = delete;
    ~ReaderLease();
    Reader* get() const { return reader_; }

private:
    ReaderPool* pool_ = nullptr;
    Reader* reader_ = nullptr;
};

// One prepared statement. Database::prepare and Transaction::prepare make one
// on its own, for text that may hold more than one statement (typed by a
// person) and for statements run many times in one transaction: prepared from
// the Database it holds the writer's lock until destroyed (prepareRead: a
// reader); prepared from a Transaction it must not outlive that transaction.
// exec and query of the Database and of a Transaction borrow one kept by the
// connection instead (db/kept_statements.h: one budget over all connections).
class PreparedStatement {
public:
    PreparedStatement(PreparedStatement&& other) noexcept;
    PreparedStatement& operator=(PreparedStatement&&) = delete;
    ~PreparedStatement();

    // The text after the first statement, unparsed and never run.
    const std::string& rest() const { return rest_; }
    // True when the rest holds nothing but white space, semicolons and comments.
    bool restIsBlank() const;
    // True when running the statement cannot change the database file.
    bool readOnly() const;

    // Binds, runs to the end and resets, so the statement can run again.
    Result<Rows> query(const Params& params = {});
    // The same, each row handed to `visit` in place instead of collected.
    Status forEachRow(const Params& params, const RowVisitor& visit);
    // Binds, runs to the end and resets; the rows the statement itself
    // inserted, changed or deleted (0 for statements SQLite does not count,
    // such as DROP, instead of an earlier statement's count).
    Result<std::int64_t> exec(const Params& params = {});

private:
    friend class Database;
    friend class Transaction;
    struct Hidden;
    PreparedStatement(sqlite3* handle, std::unique_lock<std::mutex> lock);
    PreparedStatement(sqlite3* handle, ReaderLease lease);
    // A statement the connection keeps: reset, not finalised, when this ends.
    PreparedStatement(sqlite3* handle, sqlite3_stmt* kept, ReaderLease lease = {});
    Status prepare(std::string_view sql, const PrepareOptions& options);
    Status bind(const Params& params);
    // Hidden columns apply to this statement alone: the authorizer is set
    // only while it is prepared or stepped (a step may prepare it again
    // after a schema change), never while other statements are prepared.
    class Authorizing;

    sqlite3* handle_;
    sqlite3_stmt* stmt_ = nullptr;
    bool kept_ = false;
    std::string rest_;
    std::unique_ptr<Hidden> hidden_;
    std::unique_lock<std::mutex> lock_;
    // Destroyed after the statement is reset or finalised, so the reader
    // goes back with no statement running on it.
    ReaderLease lease_;
};

// The readers beside the writer that every read shares: enough for a few
// long statements (the inspector's, a large listing) to leave the others
// free. One more reader is kept for point lookups (db/reader_pool.h).
inline constexpr std::size_t kReaderConnections = 4;

// How long a read waits for a reader before it fails as Unavailable.
inline constexpr std::chrono::milliseconds kReaderLeaseDeadline{5000};

struct ReaderOptions {
    std::size_t readers = kReaderConnections;
    std::chrono::milliseconds leaseDeadline = kReaderLeaseDeadline;
};

class ReadTransaction;
struct DatabaseProbe;

class Database final : public Executor {
public:
    // Opens (or creates) the file with owner-only permissions; no pragmas, no schema.
    static Result<std::unique_ptr<Database>> openFile(const std::string& path);
    // Opens an existing file to read it without writing a byte in its
    // folder: no -wal or -shm is created or rewritten, and the log's frames
    // are still read. For reading the schema version of a file that may be
    // refused.
    static Result<std::unique_ptr<Database>> openUntouched(const std::string& path);
    ~Database() override;
    Database(const Database&) = delete;

    // Opens the process's writer: openFile plus the connection settings
    // (db/connection.h).
    static Result<std::unique_ptr<Database>> openWriter(const std::string& path);

    // Opens the readers (options.readers shared ones and the one kept for
    // lookups) to the same file; from then on reads outside a transaction
    // run on them. Opened once the schema is complete (after the
    // migrations), so no reader prepares against a schema that is still
    // being made. A reader has the connection settings of a reader, and none
    // of the functions or collations a connection may define: whatever the
    // writer defines, a reader must define too. An in-memory database has no
    // readers (another connection would open another database) and keeps
    // running everything on the writer.
    Status openReaders(ReaderOptions options = {});
    Database& operator=(const Database&) = delete;

    // Always on the writer.
    Result<std::int64_t> exec(std::string_view sql, const Params& params = {}) override;
    // On a reader when the statement only reads (sqlite3_stmt_readonly, and
    // not a statement about the connection itself such as PRAGMA); anything
    // else (UPDATE ... RETURNING) runs on the writer, and the text is
    // remembered as the writer's.
    Result<Rows> query(std::string_view sql, const Params& params = {}) override;
    Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) override;
    // A point lookup by key (the session check of every request): on the
    // reader kept for lookups, which no long statement ever holds, or on an
    // idle shared one; the first row.
    Result<std::optional<Row>> lookupRow(std::string_view sql, const Params& params = {});
    Status execScript(std::string_view sql) override;
    // The writer's.
    std::int64_t lastInsertRowId() override;

    // One snapshot for several reads (a page and its count): a read
    // transaction on a reader, which never waits for the writer. Without
    // readers it is a transaction on the writer.
    Result<ReadTransaction> beginRead();

    // Copies the whole write-ahead log into the file and truncates it, when
    // the readers allow: long statements are held back meanwhile, waited for
    // at most waitForLong, and short ones at most a moment under the
    // writer's lock. False when a reader still needed the log.
    Result<bool> truncateLog(std::chrono::milliseconds waitForLong);

    // BEGIN (deferred) or BEGIN IMMEDIATE; the lock is held until the
    // transaction commits or is destroyed (rolled back).
    enum class Mode { Deferred, Immediate };
    Result<Transaction> begin(Mode mode = Mode::Deferred);

    // Prepares only the first statement of sql; see PreparedStatement. An
    // error is SQLite's text; text without any statement is an error too.
    Result<PreparedStatement> prepare(std::string_view sql, const PrepareOptions& options = {});
    // The same on a reader, for a statement that should only read (the
    // inspector's): it holds that reader, never the writer, until destroyed.
    // Whether it does only read is the caller's to check (readOnly()); a
    // reader refuses to write. Without readers it is prepare().
    Result<PreparedStatement> prepareRead(std::string_view sql, const PrepareOptions& options = {});

    const std::string& path() const { return path_; }
    // Data that code derives from this database's rows and keeps beside it
    // between requests: one T per database (the writer and the readers read
    // the same rows), made on first use, dropped with it. T guards its own
    // state.
    template <typename T>
    T& kept() {
        std::lock_guard lock(keptMutex_);
        std::shared_ptr<void>& slot = keptData_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    friend class Transaction;
    friend class ReadTransaction;
    friend struct DatabaseProbe;  // tests look at the kept statements and the readers
    Database(sqlite3* handle, std::string path);
    static Result<std::unique_ptr<Database>> openAs(const std::string& path, ConnectionRole role);
    Result<PreparedStatement> keptLocked(std::string_view sql);
    // A kept statement of a leased reader of kind for sql; nullopt when sql
    // is to run on the writer (no readers, a statement that writes, or one
    // the reader cannot prepare: the writer then gives the error itself);
    // Unavailable when no reader was free in time.
    Result<std::optional<PreparedStatement>> readerStatement(std::string_view sql, ReadKind kind);
    // The reader's kept statement for sql (kept when new and the budget has
    // room). writes is set, and nothing kept, when the statement would write.
    Result<PreparedStatement> onReader(Reader& reader, std::string_view sql, ReaderLease lease, bool& writes);
    // Frees room in the kept statement budget for asking: the connection
    // holding the most among those nobody uses now gives its least recently
    // used statement.
    void makeRoomFor(KeptStatements& asking);
    Result<std::int64_t> execLocked(std::string_view sql, const Params& params);
    Result<Rows> queryLocked(std::string_view sql, const Params& params);
    Status forEachRowLocked(std::string_view sql, const Params& params, const RowVisitor& visit);
    Status execScriptLocked(std::string_view sql);

    sqlite3* handle_;
    std::string path_;
    std::mutex mutex_;
    KeptStatementBudget budget_;
    KeptStatements kept_;  // the writer's, under mutex_
    bool truncatesLogOnClose_ = false;
    std::mutex keptMutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> keptData_;  // under keptMutex_
    std::unique_ptr<ReaderPool> readers_;                                  // set once, before any use
};

// Move-only guard of an open transaction: rolls back unless committed.
class Transaction final : public Executor {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() override;

    Result<std::int64_t> exec(std::string_view sql, const Params& params = {}) override;
    Result<Rows> query(std::string_view sql, const Params& params = {}) override;
    Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) override;
    Status execScript(std::string_view sql) override;
    std::int64_t lastInsertRowId() override;

    // The same as Database::prepare, inside this transaction.
    Result<PreparedStatement> prepare(std::string_view sql, const PrepareOptions& options = {});

    Status commit();
    void rollback();

private:
    friend class Database;
    Transaction(Database* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {}
    Database* db_;
    std::unique_lock<std::mutex> lock_;
    bool open_ = true;
};

// Move-only guard of a read transaction (Database::beginRead): its reads see
// one snapshot; it ends when destroyed. It writes nothing.
class ReadTransaction final : public Executor {
public:
    ReadTransaction(ReadTransaction&& other) noexcept;
    ReadTransaction& operator=(ReadTransaction&&) = delete;
    ~ReadTransaction() override;

    // Refused: a read transaction writes nothing.
    Result<std::int64_t> exec(std::string_view sql, const Params& params = {}) override;
    Result<Rows> query(std::string_view sql, const Params& params = {}) override;
    Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) override;
    // Refused, as exec.
    Status execScript(std::string_view sql) override;
    std::int64_t lastInsertRowId() override { return 0; }

private:
    friend class Database;
    ReadTransaction(Database* db, ReaderLease lease) : db_(db), lease_(std::move(lease)) {}
    ReadTransaction(Database* db, std::unique_lock<std::mutex> writerLock)
        : db_(db), writerLock_(std::move(writerLock)) {}
    Result<PreparedStatement> statement(std::string_view sql);

    Database* db_;
    ReaderLease lease_;                        // on a reader, or
    std::unique_lock<std::mutex> writerLock_;  // on the writer when there are no readers
    bool open_ = true;
};

// True when the error message is SQLite's unique-constraint failure.
bool isUniqueViolation(const Error& error);

}  // namespace auralcrate::db
