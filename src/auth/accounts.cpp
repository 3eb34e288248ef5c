/*
 * Turns a name and password into a user and a session, and a session id back into its user. A
 * login ends in a new session row, which validateSession then reads afresh; a refresh replaces
 * that row with a successor and a logout deletes it. Both the rows and the in-memory owner map are
 * keyed by sessionKey of the cookie value, while the listeners are given the cookie value itself.
 * The map follows what these calls learn from the database, and its mutex guards nothing else.
 */
#include "auth/accounts.h"

#include "auth/liked_playlist.h"
#include "auth/password.h"
#include "db/value_list.h"
#include "uuidgen/uuid.h"

namespace auralcrate::auth {
namespace {

// The column is looked for in the violation's text, so a clash on another unique column stays an
// ordinary failure and is not reported as a taken name.
bool isUsernameTaken(const Error& error) {
    return db::isUniqueViolation(error) && error.message.find("users.username") != std::string::npos;
}

// Takes an Executor so that the same count runs on the database itself and inside registerUser's
// open transaction.
Result<std::int64_t> countUsers(db::Executor& db) {
    auto row = db.queryRow("SELECT COUNT(*) FROM users");
    if (!row) return row.error();
    if (!row->has_value()) return internal("count users: no result");
    return (*row)->integer(0);
}

}  // namespace

Result<std::int64_t> Accounts::getUserCount() {
    return countUsers(db_);
}

Result<User> Accounts::registerUser(const std::string& username, const std::string& password,
                                    Registration registration) {
    // Hashed before the transaction begins, so that the time this takes is not spent holding up
    // other writers.
    auto hash = hashPassword(password);
    if (!hash) return hash.error();

    User user{uuidgen::generateUUID(), username, false, clock_.nowSeconds()};
    {
        auto transaction = db_.begin(db::Database::Mode::Immediate);
        if (!transaction) return transaction.error();
        auto count = countUsers(*transaction);
        if (!count) return internal(kServerError);
        if (*count > 0 && registration == Registration::FirstAccountOnly) {
            return Error(ErrorKind::Forbidden, kRegistrationDisabled);
        }
        // With 0 users the account becomes administrator under either registration mode; with 1 or
        // more it is an ordinary one, and only Open gets this far.
        user.isAdmin = *count == 0;
        auto inserted = transaction->exec(
            "INSERT INTO users (id, username, password_hash, is_admin, created_at) VALUES (?, ?, ?, ?, ?)",
            {user.id, user.username, *hash, std::int64_t{user.isAdmin ? 1 : 0}, user.createdAt});
        if (!inserted) {
            if (isUsernameTaken(inserted.error())) return conflict(kUsernameExists);
            return inserted.error();
        }
        if (auto committed = transaction->commit(); !committed) return committed.error();
    }
    // Runs after the commit and outside the transaction's block, on the database itself. When it
    // fails the user row is already there, so repeating the registration meets an existing
    // account.
    auto liked = ensureLikedPlaylist(db_, user.id, clock_.nowSeconds());
    if (!liked) return liked.error();
    return user;
}

Result<SignIn> Accounts::login(const std::string& username, const std::string& password,
                               SignInOutcome* outcome) {
    SignInOutcome ignored;
    SignInOutcome& found = outcome != nullptr ? *outcome : ignored;
    // Stays Undecided on every database failure, also when the password was right but the session
    // could not be created.
    found = SignInOutcome::Undecided;
    auto row = db_.queryRow(
        "SELECT id, username, password_hash, is_admin, created_at FROM users WHERE username = ?", {username});
    if (!row) return row.error();
    if (!row->has_value()) {
        (void)verifyPassword(password, standInHash());
        found = SignInOutcome::UnknownName;
        return unauthorized(kInvalidCredentials);
    }
    const db::Row& r = **row;
    if (!verifyPassword(password, r.text(2))) {
        found = SignInOutcome::WrongPassword;
        return unauthorized(kInvalidCredentials);
    }

    User user{r.text(0), r.text(1), r.integer(3) != 0, r.integer(4)};
    auto sessionId = createSession(user.id);
    if (!sessionId) return sessionId.error();
    found = SignInOutcome::Succeeded;
    return SignIn{std::move(*sessionId), std::move(user)};
}

Result<User> Accounts::validateSession(const std::string& sessionId) {
    // A malformed id is turned away before it costs a key or a database read.
    if (!isWellFormedSessionId(sessionId)) return unauthorized(kSessionExpired);
    const std::string key = sessionKey(sessionId);
    // A lookup: the check of every request never waits behind a long read.
    auto row = db_.lookupRow(
        "SELECT u.id, u.username, u.is_admin, u.created_at, s.expires_at "
        "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?",
        {key});
    if (!row) return row.error();
    if (!row->has_value()) {
        forgetOwner(key);
        return unauthorized(kSessionExpired);
    }
    const db::Row& r = **row;
    // The second of expiry still counts: with expires_at 1000 the session holds at 1000 and has
    // ended at 1001. The session counts elsewhere use expires_at >= now to agree with this.
    if (clock_.nowSeconds() > r.integer(4)) {
        forgetOwner(key);
        // The listener hears of the end only if the delete succeeded. After a failed delete the
        // row remains, so the next check of this session tries again; the caller gets the same
        // answer either way.
        if (db_.exec("DELETE FROM sessions WHERE id = ?", {key}) && sessionEnded_) sessionEnded_(sessionId);
        return unauthorized(kSessionExpired);
    }
    rememberOwner(key, r.text(0));
    return User{r.text(0), r.text(1), r.integer(2) != 0, r.integer(3)};
}

Result<std::string> Accounts::refreshSession(const std::string& sessionId) {
    // One statement sets the new expiry and finds the user. The expiry is replaced, not extended:
    // refreshed at second 1000, a session with weeks left ends at 1600, while its successor runs
    // until 2593000.
    auto row = db_.queryRow("UPDATE sessions SET expires_at = ? WHERE id = ? RETURNING user_id",
                            {clock_.nowSeconds() + kRefreshGraceSeconds, sessionKey(sessionId)});
    if (!row) return row.error();
    if (!row->has_value()) return notFound("session not found");
    return createSession((*row)->text(0));
}

Status Accounts::logout(const std::string& sessionId) {
    forgetOwner(sessionKey(sessionId));
    auto deleted =
        db_.queryRow("DELETE FROM sessions WHERE id = ? RETURNING user_id", {sessionKey(sessionId)});
    if (!deleted) return deleted.error();
    // Called even when no row matched, so a listener must accept an id that it does not know or
    // has heard of before.
    if (sessionEnded_) sessionEnded_(sessionId);
    if (!deleted->has_value() || !signedOutEverywhere_) return {};
    const std::string userId = (*deleted)->text(0);
    // Expired rows that have not been deleted yet are left out, so they cannot hide that this was
    // the last usable session. If the count fails the listener is not told, and the logout still
    // succeeds.
    auto left = db_.queryRow("SELECT COUNT(*) FROM sessions WHERE user_id = ? AND expires_at >= ?",
                             {userId, clock_.nowSeconds()});
    if (left && left->has_value() && (*left)->integer(0) == 0) signedOutEverywhere_(userId);
    return {};
}

Result<std::vector<std::string>> Accounts::usersSignedIn(const std::vector<std::string>& userIds) {
    // EXISTS gives one row per user however many sessions they hold, and an id listed twice is
    // also returned once. The order of the result is not that of the input.
    auto rows =
        db_.query(std::string("SELECT u.id FROM users u WHERE u.id IN ") + db::kValueList +
                      " AND EXISTS (SELECT 1 FROM sessions s WHERE s.user_id = u.id AND s.expires_at >= ?)",
                  {db::valueList(userIds), clock_.nowSeconds()});
    if (!rows) return rows.error();
    std::vector<std::string> signedIn;
    signedIn.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) signedIn.push_back(row.text(0));
    return signedIn;
}

Result<std::string> Accounts::createSession(const std::string& userId) {
    auto sessionId = generateSessionId(random_);
    if (!sessionId) return sessionId.error();
    const std::int64_t now = clock_.nowSeconds();
    auto inserted = db_.exec("INSERT INTO sessions (id, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
                             {sessionKey(*sessionId), userId, now, now + kSessionLifetimeSeconds});
    if (!inserted) return inserted.error();
    // Remembered at once, so that recentOwner knows the user before the first validateSession of
    // the new session.
    rememberOwner(sessionKey(*sessionId), userId);
    return sessionId;
}

std::optional<std::string> Accounts::recentOwner(const std::string& sessionId) const {
    if (!isWellFormedSessionId(sessionId)) return std::nullopt;
    const std::string key = sessionKey(sessionId);
    std::lock_guard lock(ownersMutex_);
    auto it = owners_.find(key);
    if (it == owners_.end()) return std::nullopt;
    // The user id is copied out while the lock is held, because another thread may clear the map
    // right after.
    return it->second;
}

void Accounts::rememberOwner(const std::string& key, const std::string& userId) {
    std::lock_guard lock(ownersMutex_);
    // Only a new key can make the map grow, so a known one is overwritten even when it is full.
    // With 8192 entries a new key empties the map and becomes its single entry; the others return
    // as their sessions are validated again.
    if (owners_.size() >= kOwnersKept && owners_.count(key) == 0) owners_.clear();
    owners_[key] = userId;
}

void Accounts::forgetOwner(const std::string& key) {
    std::lock_guard lock(ownersMutex_);
    owners_.erase(key);
}

}  // namespace auralcrate::auth
