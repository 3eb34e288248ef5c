// The process's SQLite database: one writer connection, a small pool of
// read-only connections beside it, and their RAII guards.
//
// Every write runs on the writer under its lock from its first step to its
// reset, and a Transaction holds that lock from BEGIN to COMMIT/ROLLBACK, so
// writes are serialised on one connection as before. A read outside a
// transaction (query, forEachRow, prepareRead) runs on a reader instead: in
// WAL mode a reader sees the last commit and never waits for the writer, so a
// long statement holds one reader and never the others. Code that holds a
// Transaction must pass it down (as an Executor) instead of calling back into
// the Database: the writer's lock is not recursive, and a read on a reader
// would not see the transaction's own writes.
#pragma once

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
// connection instead.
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

// exec and query keep one statement per SQL text for the life of the
// connection (prepared once, reset after each use; each reader keeps its
// own), up to this many texts; further texts are prepared for one use.
inline constexpr std::size_t kMaxKeptStatements = 512;

// The readers beside the writer: enough for a few long statements (the
// inspector's, a large listing) to leave the others free.
inline constexpr std::size_t kReaderConnections = 4;

class Database final : public Executor {
public:
    // Opens (or creates) the file with owner-only permissions; no pragmas, no schema.
    static Result<std::unique_ptr<Database>> openFile(const std::string& path);
    // Opens an existing file for reading alone: nothing is created, and
    // closing it never writes the journal back into the file.
    static Result<std::unique_ptr<Database>> openReadOnly(const std::string& path);
    ~Database() override;
    Database(const Database&) = delete;

    // Opens count read-only connections to the same file, with the writer's
    // connection settings; from then on reads outside a transaction run on
    // them. Opened once the schema is complete (after the migrations), so no
    // reader prepares against a schema that is still being made. An
    // in-memory database has no readers (another connection would open
    // another database) and keeps running everything on the writer.
    Status openReaders(std::size_t count = kReaderConnections);
    std::size_t readers() const;
    Database& operator=(const Database&) = delete;

    // Always on the writer.
    Result<std::int64_t> exec(std::string_view sql, const Params& params = {}) override;
    // On a reader when the statement only reads (sqlite3_stmt_readonly, and
    // not a statement about the connection itself such as PRAGMA); anything
    // else (UPDATE ... RETURNING) runs on the writer, and the text is
    // remembered as the writer's.
    Result<Rows> query(std::string_view sql, const Params& params = {}) override;
    Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) override;
    Status execScript(std::string_view sql) override;
    // The writer's.
    std::int64_t lastInsertRowId() override;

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
    // How many statements the writer keeps for exec and query.
    std::size_t keptStatements();

private:
    friend class Transaction;
    Database(sqlite3* handle, std::string path);
    static Result<std::unique_ptr<Database>> openHandle(const std::string& path, int flags);
    Result<PreparedStatement> keptLocked(std::string_view sql);
    // A kept statement of a leased reader for sql; nullopt when sql is to run
    // on the writer (no readers, a statement that writes, or one the reader
    // cannot prepare: the writer then gives the error itself).
    std::optional<PreparedStatement> readerStatement(std::string_view sql);
    Result<std::int64_t> execLocked(std::string_view sql, const Params& params);
    Result<Rows> queryLocked(std::string_view sql, const Params& params);
    Status forEachRowLocked(std::string_view sql, const Params& params, const RowVisitor& visit);
    Status execScriptLocked(std::string_view sql);

    struct SqlTextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* handle_;
    std::string path_;
    std::mutex mutex_;
    std::unordered_map<std::string, sqlite3_stmt*, SqlTextHash, std::equal_to<>> kept_;  // under mutex_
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

// True when the error message is SQLite's unique-constraint failure.
bool isUniqueViolation(const Error& error);

}  // namespace auralcrate::db
