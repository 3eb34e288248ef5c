// Accounts and server-side sessions. Every check reads the database; what is
// kept in memory (the owners of sessions lately seen) is only a hint for what
// must not wait, never a sign-in.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <cstdint>
#include <functional>
#include <string>

#include "auth/session_id.h"
#include "auth/sign_in_outcome.h"
#include "auth/user.h"
#include "db/database.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::auth {

inline constexpr std::int64_t kSessionLifetimeSeconds = 30 * 24 * 60 * 60;  // 2592000
// How long a refreshed session keeps working beside its successor.
inline constexpr std::int64_t kRefreshGraceSeconds = 600;

// Error messages the handlers tell apart.
inline constexpr const char* kUsernameExists = "username already exists";
inline constexpr const char* kInvalidCredentials = "invalid username or password";
inline constexpr const char* kSessionExpired = "session expired";
inline constexpr const char* kRegistrationDisabled = "registration is disabled";
// A failed user count: it must neither open registration nor grant rights.
inline constexpr const char* kServerError = "server error";

// Whether a registration may create an account when accounts exist already.
enum class Registration { Open, FirstAccountOnly };

struct SignIn {
    std::string sessionId;  // the cookie value
    User user;
};

class Accounts {
public:
    explicit Accounts(db::Database& db, const Clock& clock = SystemClock::instance(),
                      RandomSource random = uuidgen::secureRandom)
        : db_(db), clock_(clock), random_(std::move(random)) {}

    Result<std::int64_t> getUserCount();

    // Hashes the password, then counts the users and inserts the account in
    // one immediate transaction, so that of concurrent registrations on an
    // empty database only the first becomes the administrator (and, with
    // FirstAccountOnly, only the first gets in). Then ensures the liked-songs
    // playlist; its failure is returned while the account stays created.
    // Errors: Invalid (password not hashable), Forbidden kRegistrationDisabled,
    // Internal kServerError (count failed), Conflict kUsernameExists (the name
    // is taken), otherwise Internal with the failure's text.
    Result<User> registerUser(const std::string& username, const std::string& password,
                              Registration registration);

    // Checks the password and creates a 30-day session. A name without an
    // account has the password checked against a stand-in hash, so that its
    // answer takes as long as a wrong password's. Errors: Unauthorized
    // kInvalidCredentials, otherwise the failure. `outcome`, when given, is
    // told what the check found, which the answer does not tell apart.
    Result<SignIn> login(const std::string& username, const std::string& password,
                         SignInOutcome* outcome = nullptr);

    // The session's user, read afresh. An unknown, malformed or expired
    // session (the latter is deleted) and a session without a user give
    // Unauthorized kSessionExpired; a read failure is returned as it is.
    Result<User> validateSession(const std::string& sessionId);

    // Lets the presented session live 600 more seconds and creates a new
    // 30-day session for the same user; returns the new id.
    Result<std::string> refreshSession(const std::string& sessionId);

    Status logout(const std::string& sessionId);

    // Told the session id (the cookie value) of every session that ends by
    // sign-out or by being deleted as expired, after the row has gone, so what
    // was opened with it (event streams) can end too. Set before serving.
    using SessionEnded = std::function<void(const std::string& sessionId)>;
    void setSessionEndedListener(SessionEnded listener) { sessionEnded_ = std::move(listener); }

    // Told the user id of a user whose sign-out ended their last session
    // (nothing of theirs needs keeping for them any longer). Set before serving.
    using SignedOutEverywhere = std::function<void(const std::string& userId)>;
    void setSignedOutEverywhereListener(SignedOutEverywhere listener) {
        signedOutEverywhere_ = std::move(listener);
    }

    // Of the given user ids, those of existing users with a session that has
    // not expired.
    Result<std::vector<std::string>> usersSignedIn(const std::vector<std::string>& userIds);

    // The user of a session this process has lately created or found valid,
    // without reading the database, for what must not wait (the turns of the
    // handler threads); nullopt when it has not seen the session or saw it
    // end. Only a hint: the sign-in itself is always checked afresh.
    std::optional<std::string> recentOwner(const std::string& sessionId) const;

private:
    void rememberOwner(const std::string& key, const std::string& userId);
    void forgetOwner(const std::string& key);
    // Inserts a new session for the user and returns its id (the cookie value).
    Result<std::string> createSession(const std::string& userId);

    db::Database& db_;
    const Clock& clock_;
    RandomSource random_;
    SessionEnded sessionEnded_;
    SignedOutEverywhere signedOutEverywhere_;
    // Sessions' keys to their users; cleared whole when it reaches its bound.
    static constexpr std::size_t kOwnersKept = 8192;
    mutable std::mutex ownersMutex_;
    std::unordered_map<std::string, std::string> owners_;
};

}  // namespace auralcrate::auth
