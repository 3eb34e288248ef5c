/*
 * Runs SQL on one writer connection guarded by mutex_ and, once openReaders has set up a pool, on
 * read-only connections beside it. A read outside a transaction first tries a leased reader; texts
 * that write, concern the connection or do not compile there go to the writer. Compiled statements
 * are kept for reuse under one budget shared by the connections. Transaction holds the mutex until
 * it ends; ReadTransaction holds a reader, or the mutex when there is no pool. Methods ending in
 * Locked need the mutex held already.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <unordered_set>
#include <utility>

#include "db/connection.h"
#include "db/reader_pool.h"

namespace auralcrate::db {
namespace {

Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        default: {
            // The text is fetched before its length, since sqlite3_column_text may convert the
            // value and sqlite3_column_bytes then counts the converted form. Blobs come this way
            // too: the count sets the string's end, so zero bytes inside survive, and an empty
            // blob's null pointer becomes an empty string.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            return std::string(text ? text : "", static_cast<std::size_t>(n));
        }
    }
}

// SQLite numbers placeholders from 1, so params[0] goes to index 1, and a value too many fails
// with a range error. SQLITE_TRANSIENT makes SQLite copy each text, so the parameters need not
// outlive this call.
Status bindAll(sqlite3* handle, sqlite3_stmt* stmt, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        int index = static_cast<int>(i + 1);
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    return sqlite3_bind_null(stmt, index);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(stmt, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(stmt, index, v);
                else
                    return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()),
                                             SQLITE_TRANSIENT);
            },
            params[i]);
        if (rc != SQLITE_OK) return internal(sqlite3_errmsg(handle));
    }
    return {};
}

// Steps a bound statement to its end, collecting every row.
Result<Rows> readAllRows(sqlite3* handle, sqlite3_stmt* stmt) {
    Rows out;
    // The columns are read after the first step: a statement kept across a
    // schema change is prepared again there, and "SELECT *" may then widen.
    int columns = 0;
    for (bool first = true;; first = false) {
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return internal(sqlite3_errmsg(handle));
        // Done on a first SQLITE_DONE as well, so a query without matches still reports its
        // columns.
        if (first) {
            columns = sqlite3_column_count(stmt);
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                out.columns.emplace_back(name ? name : "");
            }
        }
        if (rc == SQLITE_DONE) break;
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) values.push_back(columnValue(stmt, i));
        out.rows.emplace_back(std::move(values));
    }
    return out;
}

// Leading digits count and the rest is ignored: "12abc" gives 12. For "abc", or a number beyond 64
// bits, stoll throws and the result is 0.
std::int64_t textToInteger(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

double textToReal(const std::string& text) {
    try {
        return std::stod(text);
    } catch (...) {
        return 0;
    }
}

// Fifteen digits hide binary rounding: 0.1 gives "0.1", where seventeen would give
// "0.10000000000000001". Whole numbers lose their point, so -14.0 gives "-14".
std::string realToText(double value) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

// The row a statement stands on, converted the way Row converts.
class SteppedRow final : public RowView {
public:
    explicit SteppedRow(sqlite3_stmt* stmt) : stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}
    std::size_t size() const override { return static_cast<std::size_t>(columns_); }
    Type type(std::size_t i) const override {
        switch (sqliteType(i)) {
            case SQLITE_NULL:
                return Type::Null;
            case SQLITE_INTEGER:
                return Type::Integer;
            case SQLITE_FLOAT:
                return Type::Real;
            case SQLITE_BLOB:
                return Type::Blob;
            default:
                return Type::Text;
        }
    }
    std::int64_t integer(std::size_t i) const override {
        switch (sqliteType(i)) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
                return sqlite3_column_int64(stmt_, index(i));
            case SQLITE_FLOAT:
                return static_cast<std::int64_t>(sqlite3_column_double(stmt_, index(i)));
            default:
                return textToInteger(std::string(rawText(i)));
        }
    }
    double real(std::size_t i) const override {
        switch (sqliteType(i)) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
                return static_cast<double>(sqlite3_column_int64(stmt_, index(i)));
            case SQLITE_FLOAT:
                return sqlite3_column_double(stmt_, index(i));
            default:
                return textToReal(std::string(rawText(i)));
        }
    }
    // Stored text is a view into SQLite's buffer and ends with the next step. A number's view
    // points at scratch_ and ends with the next number converted, so two integer columns cannot be
    // held as text together without copying the first.
    std::string_view text(std::size_t i) const override {
        switch (sqliteType(i)) {
            case SQLITE_NULL:
                return {};
            case SQLITE_INTEGER:
                scratch_ = std::to_string(sqlite3_column_int64(stmt_, index(i)));
                return scratch_;
            case SQLITE_FLOAT:
                scratch_ = realToText(sqlite3_column_double(stmt_, index(i)));
                return scratch_;
            default:
                return rawText(i);
        }
    }

private:
    int index(std::size_t i) const { return static_cast<int>(i); }
    // SQLite defines no result for a column out of range, so such an index counts as NULL and the
    // getters give 0 or an empty view.
    int sqliteType(std::size_t i) const {
        return i < size() ? sqlite3_column_type(stmt_, index(i)) : SQLITE_NULL;
    }
    std::string_view rawText(std::size_t i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index(i)));
        const int n = sqlite3_column_bytes(stmt_, index(i));
        return text ? std::string_view(text, static_cast<std::size_t>(n)) : std::string_view();
    }

    sqlite3_stmt* stmt_;
    int columns_;
    mutable std::string scratch_;  // a number's text, until the next text()
};

// A materialised row seen through the same interface.
class HeldRow final : public RowView {
public:
    explicit HeldRow(const Row& row) : row_(row) {}
    std::size_t size() const override { return row_.size(); }
    Type type(std::size_t i) const override {
        if (i >= row_.size()) return Type::Null;
        const Value& value = row_.value(i);
        if (std::holds_alternative<std::int64_t>(value)) return Type::Integer;
        if (std::holds_alternative<double>(value)) return Type::Real;
        // columnValue has already turned a blob into a string, so it shows as Text here, while
        // SteppedRow reports Blob.
        if (std::holds_alternative<std::string>(value)) return Type::Text;
        return Type::Null;
    }
    std::int64_t integer(std::size_t i) const override { return row_.integer(i); }
    double real(std::size_t i) const override { return row_.real(i); }
    std::string_view text(std::size_t i) const override {
        if (i < row_.size()) {
            if (const auto* held = std::get_if<std::string>(&row_.value(i))) return *held;
        }
        scratch_ = row_.text(i);
        return scratch_;
    }

private:
    const Row& row_;
    mutable std::string scratch_;
};

// Steps a bound statement to its end, handing every row to `visit`.
Status visitAllRows(sqlite3* handle, sqlite3_stmt* stmt, const RowVisitor& visit) {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return {};
        // A failure can come after some rows were visited, so what a visitor gathered is complete
        // only when the status is good.
        if (rc != SQLITE_ROW) return internal(sqlite3_errmsg(handle));
        // The view stands on the statement's current row, which the next step replaces; a visitor
        // copies what it wants to keep.
        visit(SteppedRow(stmt));
    }
}

// ASCII letters compare without case, as SQLite compares table and column names: "Users" equals
// "users". Other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Statements that sqlite3_stmt_readonly calls read-only but that concern the
// connection they run on: a reader's PRAGMA would read or set the reader's
// own settings, and a transaction begun there would end nowhere.
bool aboutTheConnection(std::string_view sql) {
    // The first word decides: " begin immediate" gives BEGIN, and "COMMIT;" gives COMMIT because
    // the semicolon ends the word.
    std::size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    std::size_t end = sql.find_first_of(" \t\r\n;(", start);
    std::string word(sql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    static const std::unordered_set<std::string> kWords = {
        "PRAGMA", "BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "ATTACH", "DETACH"};
    return kWords.count(word) > 0;
}

// How long the log's truncation waits, under the writer's lock, for short
// reads that still see part of the log.
constexpr int kCheckpointPatienceMs = 100;

}  // namespace

// The columns withheld from one statement. SQLite calls authorize while compiling, and the answer
// SQLITE_IGNORE makes a column read as NULL, so the statement still runs where a denial would fail
// it.
struct PreparedStatement::Hidden {
    std::vector<ColumnRef> columns;

    static int authorize(void* data, int action, const char* table, const char* column, const char*,
                         const char*) {
        if (action != SQLITE_READ || table == nullptr || column == nullptr) return SQLITE_OK;
        for (const auto& hidden : static_cast<Hidden*>(data)->columns) {
            if (sameName(hidden.table, table) && sameName(hidden.column, column)) return SQLITE_IGNORE;
        }
        return SQLITE_OK;
    }
};

// Setting or clearing the authorizer makes SQLite prepare every statement
// again at its next step; kept statements then prepare without it.
class PreparedStatement::Authorizing {
public:
    explicit Authorizing(const PreparedStatement& statement) : statement_(statement) {
        if (statement_.hidden_)
            sqlite3_set_authorizer(statement_.handle_, &Hidden::authorize, statement_.hidden_.get());
    }
    // The authorizer belongs to the connection, not to the statement. Left in place it would hide
    // columns from the connection's next user and point at a Hidden that may be gone.
    ~Authorizing() {
        if (statement_.hidden_) sqlite3_set_authorizer(statement_.handle_, nullptr, nullptr);
    }
    Authorizing(const Authorizing&) = delete;
    Authorizing& operator=(const Authorizing&) = delete;

private:
    const PreparedStatement& statement_;
};

// Runs on the writer and holds its mutex for as long as the statement lives. Callers that already
// hold the mutex pass an empty lock.
PreparedStatement::PreparedStatement(sqlite3* handle, std::unique_lock<std::mutex> lock)
    : handle_(handle), lock_(std::move(lock)) {}

PreparedStatement::PreparedStatement(sqlite3* handle, ReaderLease lease)
    : handle_(handle), lease_(std::move(lease)) {}

// The statement belongs to the connection's kept ones, so the destructor resets it and does not
// finalize it. The lease is empty when an enclosing read transaction holds it.
PreparedStatement::PreparedStatement(sqlite3* handle, sqlite3_stmt* kept, ReaderLease lease)
    : handle_(handle), stmt_(kept), kept_(true), lease_(std::move(lease)) {}

// The source loses its stmt_, so its destructor returns at once; otherwise both objects would
// finalize or reset the same statement.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : handle_(other.handle_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      kept_(other.kept_),
      rest_(std::move(other.rest_)),
      hidden_(std::move(other.hidden_)),
      lock_(std::move(other.lock_)),
      lease_(std::move(other.lease_)) {}

// The body runs before lock_ and lease_ are destroyed, so the connection is still held while the
// statement is finalized or reset.
PreparedStatement::~PreparedStatement() {
    if (stmt_ == nullptr) return;
    if (!kept_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Ends its read or write, so no transaction stays open, and lets go of
    // the bound copies; the statement itself stays with the connection.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Status PreparedStatement::prepare(std::string_view sql, const PrepareOptions& options) {
    if (!options.hiddenColumns.empty()) hidden_ = std::make_unique<Hidden>(Hidden{options.hiddenColumns});
    const char* tail = nullptr;
    {
        Authorizing authorizing(*this);
        int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
        if (rc != SQLITE_OK) return internal(sqlite3_errmsg(handle_));
    }
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (stmt_ == nullptr) return internal("empty statement");
    // For "SELECT 1; SELECT 2" this keeps " SELECT 2". It is copied because tail points into the
    // caller's text, which may be gone after this call.
    if (tail != nullptr) rest_.assign(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    return {};
}

bool PreparedStatement::restIsBlank() const {
    // Preparing the rest (never stepping it) tells blanks and comments from a
    // statement, also one that would not parse.
    std::string_view rest = rest_;
    while (!rest.empty()) {
        sqlite3_stmt* next = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(handle_, rest.data(), static_cast<int>(rest.size()), &next, &tail);
        const bool statement = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (statement) return false;
        // Without progress nothing is left to compile; returning here keeps the loop from running
        // forever.
        if (tail == nullptr || tail == rest.data()) return true;
        rest.remove_prefix(static_cast<std::size_t>(tail - rest.data()));
    }
    return true;
}

bool PreparedStatement::readOnly() const {
    return sqlite3_stmt_readonly(stmt_) != 0;
}

Status PreparedStatement::bind(const Params& params) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing makes a
    // placeholder without a new value read as NULL, not as the value of the previous run.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return bindAll(handle_, stmt_, params);
}

Result<Rows> PreparedStatement::query(const Params& params) {
    if (auto s = bind(params); !s) return s.error();
    // Needed while stepping too: SQLite may compile the statement again there, and without the
    // authorizer the hidden columns would return their real values.
    Authorizing authorizing(*this);
    auto rows = readAllRows(handle_, stmt_);
    // Ends the read now, so a statement the caller keeps for later does not go on holding a
    // snapshot.
    sqlite3_reset(stmt_);
    return rows;
}

Status PreparedStatement::forEachRow(const Params& params, const RowVisitor& visit) {
    if (auto s = bind(params); !s) return s;
    Authorizing authorizing(*this);
    Status visited = visitAllRows(handle_, stmt_, visit);
    sqlite3_reset(stmt_);
    return visited;
}

Result<std::int64_t> PreparedStatement::exec(const Params& params) {
    if (auto s = bind(params); !s) return s.error();
    // If an UPDATE of 3 rows moves the total from 10 to 13, the count returned is 3. A CREATE
    // TABLE after it leaves the total at 13, so the result is 0 and not the 3 that
    // sqlite3_changes64 still reports.
    const sqlite3_int64 before = sqlite3_total_changes64(handle_);
    {
        Authorizing authorizing(*this);
        for (;;) {
            int rc = sqlite3_step(stmt_);
            // Rows are dropped, so a statement with RETURNING still runs to its end.
            if (rc == SQLITE_ROW) continue;
            if (rc == SQLITE_DONE) break;
            // Copied before the reset, because the next call on the connection may replace
            // SQLite's message.
            std::string message = sqlite3_errmsg(handle_);
            sqlite3_reset(stmt_);
            return internal(message);
        }
    }
    sqlite3_reset(stmt_);
    // sqlite3_changes64 keeps the last counted statement's figure across
    // statements it does not count; the total only moves when rows changed.
    if (sqlite3_total_changes64(handle_) == before) return std::int64_t{0};
    return static_cast<std::int64_t>(sqlite3_changes64(handle_));
}

Value nullableText(const std::optional<std::string>& v) {
    if (v) return *v;
    return nullptr;
}

bool Row::isNull(std::size_t i) const {
    return i >= values_.size() || std::holds_alternative<std::nullptr_t>(values_[i]);
}

// Converts by the held type: 2.9 gives 2 and "12abc" gives 12. NULL and an index past the end give
// 0, so a caller that must tell them from a stored 0 uses isNull or optInteger.
std::int64_t Row::integer(std::size_t i) const {
    if (i >= values_.size()) return 0;
    const Value& v = values_[i];
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<std::string>(&v)) return textToInteger(*p);
    return 0;
}

double Row::real(std::size_t i) const {
    if (i >= values_.size()) return 0;
    const Value& v = values_[i];
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&v)) return textToReal(*p);
    return 0;
}

std::string Row::text(std::size_t i) const {
    if (i >= values_.size()) return {};
    const Value& v = values_[i];
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) return realToText(*p);
    return {};
}

std::optional<std::string> Row::optText(std::size_t i) const {
    if (isNull(i)) return std::nullopt;
    return text(i);
}
std::optional<std::int64_t> Row::optInteger(std::size_t i) const {
    if (isNull(i)) return std::nullopt;
    return integer(i);
}
std::optional<double> Row::optReal(std::size_t i) const {
    if (isNull(i)) return std::nullopt;
    return real(i);
}

// The query runs to its end even though one row is used: with 1000 matches, 1000 rows are
// collected and the first is returned. No match is an empty optional, not an error.
Result<std::optional<Row>> Executor::queryRow(std::string_view sql, const Params& params) {
    auto rows = query(sql, params);
    if (!rows) return rows.error();
    if (rows->rows.empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows->rows.front())};
}

// The whole result is in memory before the first visit, so a failing query does not reach the
// visitor.
Status Executor::forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) {
    auto rows = query(sql, params);
    if (!rows) return rows.error();
    for (const Row& row : rows->rows) visit(HeldRow(row));
    return {};
}

Result<std::unique_ptr<Database>> Database::openFile(const std::string& path) {
    return openAs(path, ConnectionRole::Bare);
}

Result<std::unique_ptr<Database>> Database::openWriter(const std::string& path) {
    return openAs(path, ConnectionRole::Writer);
}

Result<std::unique_ptr<Database>> Database::openUntouched(const std::string& path) {
    return openAs(path, ConnectionRole::Untouched);
}

Result<std::unique_ptr<Database>> Database::openAs(const std::string& path, ConnectionRole role) {
    auto handle = openConnection(path, role);
    if (!handle) return handle.error();
    auto database = std::unique_ptr<Database>(new Database(*handle, path));
    database->truncatesLogOnClose_ = role == ConnectionRole::Writer;
    return database;
}

// The writer's kept statements draw on the same budget_ that openReaders hands to each reader.
Database::Database(sqlite3* handle, std::string path)
    : handle_(handle), path_(std::move(path)), kept_(budget_) {}

Database::~Database() {
    // The pool goes before the writer, so that its connections do not stand in the way of the
    // checkpoint and the writer can close last.
    readers_.reset();
    // Kept statements would make the close fail with SQLITE_BUSY.
    while (kept_.dropOldest()) {
    }
    // The writer closing last empties the log and removes it; should another
    // process still have the file open, the log is at least cut to nothing.
    if (truncatesLogOnClose_ && !isInMemoryPath(path_))
        (void)sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(handle_);
}

Status Database::openReaders(ReaderOptions options) {
    // A second connection to ":memory:" would open a separate, empty database, so reads stay on
    // the writer there, as they do with 0 readers. A repeated call keeps the existing pool.
    if (readers_ || options.readers == 0 || isInMemoryPath(path_)) return {};
    auto pool = std::make_unique<ReaderPool>(options);
    // The bound is inclusive: with readers = 4, five connections are opened, and the one at i = 4
    // is marked for lookups.
    for (std::size_t i = 0; i <= options.readers; ++i) {
        auto handle = openConnection(path_, ConnectionRole::Reader);
        if (!handle) return handle.error().wrap("open reader: ");
        // The last one is kept for lookups.
        pool->add(std::make_unique<Reader>(*handle, budget_, i == options.readers));
    }
    // Assigned only when every connection has opened; after a failure readers_ stays empty and
    // reads go on using the writer.
    readers_ = std::move(pool);
    return {};
}

void Database::makeRoomFor(KeptStatements& asking) {
    std::unique_lock writer(mutex_, std::defer_lock);
    // When kept_ itself asks, the caller holds mutex_ already and locking it again would deadlock.
    // A reader only tries, so it does not wait here for a write; without the lock the writer's
    // statements are left alone.
    if (&asking != &kept_) (void)writer.try_lock();
    // Takes the oldest statement from the largest holder it may touch. If the asking one has 5,
    // the writer 8 and two idle readers 3 and 12, the reader with 12 loses one. On a tie the
    // asking holder pays first.
    auto dropFromBiggest = [&](const std::vector<KeptStatements*>& idle) {
        KeptStatements* biggest = &asking;
        if (writer.owns_lock() && kept_.size() > biggest->size()) biggest = &kept_;
        for (KeptStatements* kept : idle)
            if (kept->size() > biggest->size()) biggest = kept;
        (void)biggest->dropOldest();
    };
    if (readers_) {
        readers_->withIdle(dropFromBiggest);
    } else {
        dropFromBiggest({});
    }
}

// Gives a statement on this reader, kept or newly compiled. writes separates a refusal of a
// writing statement from other failures, so the caller can send that text to the writer from then
// on.
Result<PreparedStatement> Database::onReader(Reader& reader, std::string_view sql, ReaderLease lease,
                                             bool& writes) {
    writes = false;
    if (sqlite3_stmt* kept = reader.kept.find(sql))
        return PreparedStatement(reader.handle, kept, std::move(lease));
    if (budget_.full()) makeRoomFor(reader.kept);
    // Asked again because makeRoomFor may have found nothing to drop. The statement is then
    // compiled for this use alone and finalized with the object returned.
    const bool keep = !budget_.full();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(reader.handle, sql.data(), static_cast<int>(sql.size()),
                                keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK || stmt == nullptr) {
        sqlite3_finalize(stmt);
        return internal(rc != SQLITE_OK ? sqlite3_errmsg(reader.handle) : "empty statement");
    }
    // Checked after compiling and before the first step, so a refused statement has had no effect
    // and can be run on the writer instead.
    if (sqlite3_stmt_readonly(stmt) == 0) {
        sqlite3_finalize(stmt);
        writes = true;
        return invalid("a statement that writes does not run on a reader");
    }
    if (keep) {
        reader.kept.keep(sql, stmt);
        return PreparedStatement(reader.handle, stmt, std::move(lease));
    }
    PreparedStatement once(reader.handle, std::move(lease));
    once.stmt_ = stmt;
    return once;
}

// There are three outcomes: a statement to run on a reader, an empty optional when the caller must
// use the writer, and an error when no reader could be leased. The error is not turned into a read
// on the writer.
Result<std::optional<PreparedStatement>> Database::readerStatement(std::string_view sql, ReadKind kind) {
    using Found = std::optional<PreparedStatement>;
    if (!readers_ || readers_->forWriter(sql)) return Found{};
    if (aboutTheConnection(sql)) {
        readers_->rememberForWriter(sql);
        return Found{};
    }
    auto lease = readers_->lease(kind);
    if (!lease) return lease.error();
    Reader& reader = *lease->get();
    bool writes = false;
    auto statement = onReader(reader, sql, std::move(*lease), writes);
    // A writing text is thus compiled on a reader once; later calls with it are sorted out by
    // forWriter above.
    if (writes) readers_->rememberForWriter(sql);
    // A text the reader cannot prepare goes to the writer, which gives the error.
    if (!statement) return Found{};
    return Found{std::move(*statement)};
}

// The caller holds mutex_ and must go on holding it while the returned statement lives, because
// the statement carries no lock of its own.
Result<PreparedStatement> Database::keptLocked(std::string_view sql) {
    if (sqlite3_stmt* kept = kept_.find(sql)) return PreparedStatement(handle_, kept);
    if (budget_.full()) makeRoomFor(kept_);
    if (budget_.full()) {
        // No room (every other holder is busy): prepared for this use alone.
        PreparedStatement once(handle_, std::unique_lock<std::mutex>());
        if (auto s = once.prepare(sql, {}); !s) return s.error();
        return once;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return internal(sqlite3_errmsg(handle_));
    if (stmt == nullptr) return internal("empty statement");
    kept_.keep(sql, stmt);
    return PreparedStatement(handle_, stmt);
}

Result<std::int64_t> Database::execLocked(std::string_view sql, const Params& params) {
    auto statement = keptLocked(sql);
    if (!statement) return statement.error();
    return statement->exec(params);
}

Result<Rows> Database::queryLocked(std::string_view sql, const Params& params) {
    auto statement = keptLocked(sql);
    if (!statement) return statement.error();
    return statement->query(params);
}

Status Database::forEachRowLocked(std::string_view sql, const Params& params, const RowVisitor& visit) {
    auto statement = keptLocked(sql);
    if (!statement) return statement.error();
    return statement->forEachRow(params, visit);
}

Status Database::execScriptLocked(std::string_view sql) {
    // sqlite3_exec needs text that ends in a zero byte, which a string_view does not promise.
    std::string script(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &err);
    // Statements before the failing one have already run; outside a transaction their effects
    // stay.
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(handle_);
        sqlite3_free(err);
        return internal(message);
    }
    return {};
}

Result<std::int64_t> Database::exec(std::string_view sql, const Params& params) {
    std::lock_guard lock(mutex_);
    return execLocked(sql, params);
}

// On a reader this runs beside writes without taking mutex_ and sees committed data only. On the
// writer it waits for mutex_, which a Transaction holds until it ends. A thread with an open
// Transaction therefore has to query through that object.
Result<Rows> Database::query(std::string_view sql, const Params& params) {
    auto statement = readerStatement(sql, ReadKind::Short);
    if (!statement) return statement.error();
    if (*statement) return (*statement)->query(params);
    std::lock_guard lock(mutex_);
    return queryLocked(sql, params);
}

Status Database::forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) {
    auto statement = readerStatement(sql, ReadKind::Short);
    if (!statement) return statement.error();
    if (*statement) return (*statement)->forEachRow(params, visit);
    // The visitor runs with mutex_ held here, so it must not call back into a method that locks
    // it.
    std::lock_guard lock(mutex_);
    return forEachRowLocked(sql, params, visit);
}

// Asks for a Lookup lease, for which openReaders sets one connection apart. Meant for queries that
// match few rows: as in queryRow, the whole result is read before the first row is taken.
Result<std::optional<Row>> Database::lookupRow(std::string_view sql, const Params& params) {
    auto statement = readerStatement(sql, ReadKind::Lookup);
    if (!statement) return statement.error();
    Result<Rows> rows = Rows{};
    if (*statement) {
        rows = (*statement)->query(params);
    } else {
        std::lock_guard lock(mutex_);
        rows = queryLocked(sql, params);
    }
    if (!rows) return rows.error();
    if (rows->rows.empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows->rows.front())};
}

// A plain BEGIN takes no snapshot yet; the first read does, and later reads then see the same
// state. Without a pool the transaction keeps mutex_ until it ends, so writes wait that long.
Result<ReadTransaction> Database::beginRead() {
    if (!readers_) {
        std::unique_lock lock(mutex_);
        if (auto s = execScriptLocked("BEGIN"); !s) return s.error();
        return ReadTransaction(this, std::move(lock));
    }
    auto lease = readers_->lease(ReadKind::Short);
    if (!lease) return lease.error();
    char* err = nullptr;
    if (sqlite3_exec(lease->get()->handle, "BEGIN", nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(lease->get()->handle);
        sqlite3_free(err);
        return internal(message);
    }
    return ReadTransaction(this, std::move(*lease));
}

// Waits for long statements before taking mutex_, so writes go on meanwhile. The checkpoint is
// tried even when the wait runs out, and long statements are resumed on success and failure alike,
// so a return between the two calls would leave them paused.
Result<bool> Database::truncateLog(std::chrono::milliseconds waitForLong) {
    if (isInMemoryPath(path_)) return true;
    // A long statement started now would hold a snapshot the checkpoint must
    // wait for; those running get a moment to end.
    if (readers_) (void)readers_->pauseLongStatements(std::chrono::steady_clock::now() + waitForLong);
    int rc;
    {
        std::lock_guard lock(mutex_);
        // The usual 2500 ms would hold up writes for as long as a reader blocks the checkpoint.
        // The normal value is put back under the same lock, before another thread can use the
        // connection.
        sqlite3_busy_timeout(handle_, kCheckpointPatienceMs);
        rc = sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(handle_, kBusyTimeoutMs);
    }
    if (readers_) readers_->resumeLongStatements();
    // Readers still in the log are no failure: false tells the caller that the log was not cut
    // this time.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return false;
    // Built from the code, not from sqlite3_errmsg, since the mutex is free again and another
    // thread may have changed the connection's message.
    if (rc != SQLITE_OK) return internal(std::string("checkpoint: ") + sqlite3_errstr(rc));
    return true;
}

Status Database::execScript(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return execScriptLocked(sql);
}

std::int64_t Database::lastInsertRowId() {
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(handle_);
}

// Immediate takes the database's write lock at once, so a conflict with another process shows up
// here. The plain form takes it at the first write, which can then fail halfway through the work.
Result<Transaction> Database::begin(Mode mode) {
    std::unique_lock lock(mutex_);
    auto s = execScriptLocked(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!s) return s.error();
    return Transaction(this, std::move(lock));
}

Result<PreparedStatement> Database::prepare(std::string_view sql, const PrepareOptions& options) {
    // The returned statement keeps mutex_ locked until it is destroyed; the same thread must not
    // use other locking methods before that.
    PreparedStatement statement(handle_, std::unique_lock(mutex_));
    if (auto s = statement.prepare(sql, options); !s) return s.error();
    return statement;
}

Result<PreparedStatement> Database::prepareRead(std::string_view sql, const PrepareOptions& options) {
    if (!readers_) return prepare(sql, options);
    // A long statement is compiled anew and finalized with its object, so it takes no room in the
    // budget. Its lease goes with it and frees the reader at the same moment.
    auto lease = readers_->lease(ReadKind::Long);
    if (!lease) return lease.error();
    sqlite3* handle = lease->get()->handle;
    PreparedStatement statement(handle, std::move(*lease));
    if (auto s = statement.prepare(sql, options); !s) return s.error();
    return statement;
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), lock_(std::move(other.lock_)), open_(other.open_) {
    // Otherwise the source's destructor would roll back the transaction that has just moved on.
    other.open_ = false;
}

Transaction::~Transaction() {
    rollback();
}

Result<std::int64_t> Transaction::exec(std::string_view sql, const Params& params) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    return db_->execLocked(sql, params);
}

Result<Rows> Transaction::query(std::string_view sql, const Params& params) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    return db_->queryLocked(sql, params);
}

Status Transaction::forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    return db_->forEachRowLocked(sql, params, visit);
}

Status Transaction::execScript(std::string_view sql) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    return db_->execScriptLocked(sql);
}

// The mutex is held from begin to the end of the transaction, so no other thread's insert can come
// between exec and this call.
std::int64_t Transaction::lastInsertRowId() {
    return sqlite3_last_insert_rowid(db_->handle_);
}

Result<PreparedStatement> Transaction::prepare(std::string_view sql, const PrepareOptions& options) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    // The lock is empty because the transaction holds the mutex already. The statement must
    // therefore end before the transaction does, or it would use the connection unguarded.
    PreparedStatement statement(db_->handle_, std::unique_lock<std::mutex>());
    if (auto s = statement.prepare(sql, options); !s) return s.error();
    return statement;
}

Status Transaction::commit() {
    if (!open_) return internal("transaction has already been committed or rolled back");
    auto s = db_->execScriptLocked("COMMIT");
    if (!s) {
        // A failed COMMIT can leave the transaction open in SQLite. Rolling back ends it and frees
        // the mutex, while the caller still gets the error of the commit.
        rollback();
        return s;
    }
    open_ = false;
    lock_.unlock();
    return {};
}

// Does nothing after a commit or an earlier rollback, so the destructor can call it in either
// case. The result of ROLLBACK is ignored: after some errors SQLite has already rolled back by
// itself, and the statement then fails harmlessly.
void Transaction::rollback() {
    if (!open_) return;
    (void)db_->execScriptLocked("ROLLBACK");
    open_ = false;
    if (lock_.owns_lock()) lock_.unlock();
}

ReadTransaction::ReadTransaction(ReadTransaction&& other) noexcept
    : db_(other.db_),
      lease_(std::move(other.lease_)),
      writerLock_(std::move(other.writerLock_)),
      open_(std::exchange(other.open_, false)) {}

ReadTransaction::~ReadTransaction() {
    if (!open_) return;
    // Ends the snapshot before the reader (or the writer) is let go; every
    // statement of the transaction has been reset by then.
    if (Reader* reader = lease_.get()) {
        (void)sqlite3_exec(reader->handle, "COMMIT", nullptr, nullptr, nullptr);
    } else {
        (void)db_->execScriptLocked("COMMIT");
    }
}

Result<PreparedStatement> ReadTransaction::statement(std::string_view sql) {
    if (!open_) return internal("the read transaction has ended");
    Reader* reader = lease_.get();
    // No reader means that writerLock_ holds the mutex, as keptLocked requires.
    if (reader == nullptr) return db_->keptLocked(sql);
    bool writes = false;
    // The lease stays with the transaction, so the statement gets an empty one. A writing text is
    // an error here and is not passed to the writer, which would run it outside this snapshot.
    return db_->onReader(*reader, sql, ReaderLease(), writes);
}

// Refused without looking at the text, so even a SELECT has to come through query or forEachRow.
Result<std::int64_t> ReadTransaction::exec(std::string_view, const Params&) {
    return internal("a read transaction writes nothing");
}

Result<Rows> ReadTransaction::query(std::string_view sql, const Params& params) {
    auto prepared = statement(sql);
    if (!prepared) return prepared.error();
    return prepared->query(params);
}

Status ReadTransaction::forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit) {
    auto prepared = statement(sql);
    if (!prepared) return prepared.error();
    return prepared->forEachRow(params, visit);
}

Status ReadTransaction::execScript(std::string_view) {
    return internal("a read transaction writes nothing");
}

// Relies on SQLite's wording, as in "UNIQUE constraint failed: users.name", and searches the whole
// message, so a prefix added on the way does no harm. Other constraints, such as foreign keys, do
// not match.
bool isUniqueViolation(const Error& error) {
    return error.message.find("UNIQUE constraint failed") != std::string::npos;
}

}  // namespace auralcrate::db
