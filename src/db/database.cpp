#include "db/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace auralcrate::db {
namespace {

// One use of a prepared statement. Statements are kept per SQL text for the
// life of the connection (prepared once, with SQLITE_PREPARE_PERSISTENT) and
// reset with their bindings cleared after each use; past the cache bound a
// statement is prepared for this use alone and finalised after it.
class Statement {
public:
    Statement(sqlite3* handle, StatementCache& cache, std::string_view sql) : handle_(handle) {
        auto it = cache.find(sql);
        if (it != cache.end()) {
            stmt_ = it->second;
            cached_ = true;
            rc_ = SQLITE_OK;
            return;
        }
        const bool keep = cache.size() < kMaxCachedStatements;
        rc_ = sqlite3_prepare_v3(handle, sql.data(), static_cast<int>(sql.size()),
                                 keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
        if (rc_ == SQLITE_OK && stmt_ != nullptr && keep) {
            cache.emplace(std::string(sql), stmt_);
            cached_ = true;
        }
    }
    ~Statement() {
        if (!cached_) {
            sqlite3_finalize(stmt_);
            return;
        }
        // Ends the statement's read or write so no transaction stays open.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Status prepared() const {
        if (rc_ != SQLITE_OK) return internal(sqlite3_errmsg(handle_));
        if (stmt_ == nullptr) return internal("empty statement");
        return {};
    }

    Status bind(const Params& params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            int index = static_cast<int>(i + 1);
            int rc = std::visit(
                [&](const auto& v) -> int {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>)
                        return sqlite3_bind_null(stmt_, index);
                    else if constexpr (std::is_same_v<T, std::int64_t>)
                        return sqlite3_bind_int64(stmt_, index, v);
                    else if constexpr (std::is_same_v<T, double>)
                        return sqlite3_bind_double(stmt_, index, v);
                    else
                        return sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()),
                                                 SQLITE_TRANSIENT);
                },
                params[i]);
            if (rc != SQLITE_OK) return internal(sqlite3_errmsg(handle_));
        }
        return {};
    }

    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3* handle_;
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;
    int rc_;
};

Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            return std::string(text ? text : "", static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

Value nullableText(const std::optional<std::string>& v) {
    if (v) return *v;
    return nullptr;
}

bool Row::isNull(std::size_t i) const {
    return i >= values_.size() || std::holds_alternative<std::nullptr_t>(values_[i]);
}

std::int64_t Row::integer(std::size_t i) const {
    if (i >= values_.size()) return 0;
    const Value& v = values_[i];
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*p);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double Row::real(std::size_t i) const {
    if (i >= values_.size()) return 0;
    const Value& v = values_[i];
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&v)) {
        try {
            return std::stod(*p);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::string Row::text(std::size_t i) const {
    if (i >= values_.size()) return {};
    const Value& v = values_[i];
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) {
        char buf[64];
        snprintf(buf, sizeof buf, "%.15g", *p);
        return buf;
    }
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

Result<std::optional<Row>> Executor::queryRow(std::string_view sql, const Params& params) {
    auto rows = query(sql, params);
    if (!rows) return rows.error();
    if (rows->rows.empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows->rows.front())};
}

Result<std::unique_ptr<Database>> Database::openFile(const std::string& path) {
    // Created readable and writable by the owner only: the file holds password
    // hashes, sessions and a service secret. SQLite creates -wal/-shm with the
    // main file's permissions.
    if (path != ":memory:" && path.rfind("file:", 0) != 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return internal("unable to open database file: " + path);
        ::close(fd);
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(
        path.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        return internal(message);
    }
    sqlite3_extended_result_codes(handle, 1);
    return std::unique_ptr<Database>(new Database(handle, path));
}

Database::~Database() {
    // Kept statements would make the close fail with SQLITE_BUSY.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(handle_);
}

std::size_t Database::cachedStatements() {
    std::lock_guard lock(mutex_);
    return statements_.size();
}

Result<std::int64_t> Database::execLocked(std::string_view sql, const Params& params) {
    Statement stmt(handle_, statements_, sql);
    if (auto s = stmt.prepared(); !s) return s.error();
    if (auto s = stmt.bind(params); !s) return s.error();
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) continue;
        if (rc == SQLITE_DONE) break;
        return internal(sqlite3_errmsg(handle_));
    }
    return static_cast<std::int64_t>(sqlite3_changes64(handle_));
}

Result<Rows> Database::queryLocked(std::string_view sql, const Params& params) {
    Statement stmt(handle_, statements_, sql);
    if (auto s = stmt.prepared(); !s) return s.error();
    if (auto s = stmt.bind(params); !s) return s.error();
    Rows out;
    int columns = sqlite3_column_count(stmt.get());
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(stmt.get(), i);
        out.columns.emplace_back(name ? name : "");
    }
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return internal(sqlite3_errmsg(handle_));
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) values.push_back(columnValue(stmt.get(), i));
        out.rows.emplace_back(std::move(values));
    }
    return out;
}

Status Database::execScriptLocked(std::string_view sql) {
    std::string script(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &err);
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

Result<Rows> Database::query(std::string_view sql, const Params& params) {
    std::lock_guard lock(mutex_);
    return queryLocked(sql, params);
}

Status Database::execScript(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return execScriptLocked(sql);
}

std::int64_t Database::lastInsertRowId() {
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(handle_);
}

Result<Transaction> Database::begin(Mode mode) {
    std::unique_lock lock(mutex_);
    auto s = execScriptLocked(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!s) return s.error();
    return Transaction(this, std::move(lock));
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), lock_(std::move(other.lock_)), open_(other.open_) {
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

Status Transaction::execScript(std::string_view sql) {
    if (!open_) return internal("transaction has already been committed or rolled back");
    return db_->execScriptLocked(sql);
}

std::int64_t Transaction::lastInsertRowId() {
    return sqlite3_last_insert_rowid(db_->handle_);
}

Status Transaction::commit() {
    if (!open_) return internal("transaction has already been committed or rolled back");
    auto s = db_->execScriptLocked("COMMIT");
    if (!s) {
        rollback();
        return s;
    }
    open_ = false;
    lock_.unlock();
    return {};
}

void Transaction::rollback() {
    if (!open_) return;
    (void)db_->execScriptLocked("ROLLBACK");
    open_ = false;
    if (lock_.owns_lock()) lock_.unlock();
}

bool isUniqueViolation(const Error& error) {
    return error.message.find("UNIQUE constraint failed") != std::string::npos;
}

}  // namespace auralcrate::db
