/*
 * Drives Accounts through registration, sign-in, session validation, refresh and logout, against a
 * test database and a clock moved by hand. A typical test registers an account, signs in for a
 * session id, then passes that id back to Accounts while time or rows change underneath. What was
 * stored is checked with direct SQL that bypasses Accounts, and failures are provoked by altering
 * the schema or replacing the random source. Results are compared by error kind and exact message,
 * so rewording a message breaks tests here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "auth/accounts.h"
#include "auth/password.h"
#include "auth/session_id.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_database.h"

namespace auralcrate::auth {
namespace {

// GoogleTest constructs a new fixture for each test, so openTestDatabase runs again each time.
// Members are initialised in declaration order: accounts is built from db and clock and has to
// stay below both.
class AccountsTest : public ::testing::Test {
protected:
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    testsupport::ManualClock clock;
    Accounts accounts{*db, clock};

    // A failed registration is recorded without ending the test, and an empty User is returned so
    // that an error result is never dereferenced. The error text is evaluated only when the
    // expectation fails, since a successful result has no error to read.
    User registerOk(const std::string& name, const std::string& password = "secret1",
                    Registration registration = Registration::Open) {
        auto user = accounts.registerUser(name, password, registration);
        EXPECT_TRUE(user.ok()) << user.error().message;
        return user.ok() ? *user : User{};
    }
    SignIn loginOk(const std::string& name, const std::string& password = "secret1") {
        auto signIn = accounts.login(name, password);
        EXPECT_TRUE(signIn.ok()) << signIn.error().message;
        return signIn.ok() ? *signIn : SignIn{};
    }
    // Returns the first column of the first row, whatever the query selects. A failed query or a
    // missing row gives -1, which no COUNT can produce, so neither can pass for a genuine zero.
    std::int64_t count(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok());
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }
};

TEST_F(AccountsTest, FirstAccountIsAdministratorWithLikedSongs) {
    EXPECT_EQ(accounts.getUserCount().value(), 0);
    // FirstAccountOnly still admits alice because the table is empty; bob below needs Open, since
    // one account exists by then.
    User first = registerOk("alice", "secret1", Registration::FirstAccountOnly);
    EXPECT_TRUE(first.isAdmin);
    EXPECT_EQ(first.username, "alice");
    EXPECT_EQ(first.createdAt, clock.nowSeconds());
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(count("SELECT is_admin FROM users WHERE id = ?", {first.id}), 1);
    // Registration also creates the liked playlist. Its sort order is 0 because a new account has
    // no other playlists to come after.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlists WHERE user_id = ? AND default_type = 'liked' AND "
                    "name = 'Liked Songs' AND description = 'Your liked songs' AND sort_order = 0",
                    {first.id}),
              1);

    User second = registerOk("bob");
    EXPECT_FALSE(second.isAdmin);
    EXPECT_EQ(accounts.getUserCount().value(), 2);
    auto json = second.toJson();
    // Comparing the whole dump fixes the order of the keys as well as their values, and fails as
    // soon as another field, such as a password hash, finds its way into the output.
    EXPECT_EQ(json.dump(), R"({"id":")" + second.id + R"(","username":"bob","isAdmin":false,"createdAt":)" +
                               std::to_string(clock.nowSeconds()) + "}");
}

TEST_F(AccountsTest, ClosedRegistrationAdmitsOnlyTheFirstAccount) {
    registerOk("alice", "secret1", Registration::FirstAccountOnly);
    auto refused = accounts.registerUser("bob", "secret1", Registration::FirstAccountOnly);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden);
    EXPECT_EQ(refused.error().message, "registration is disabled");
    EXPECT_EQ(accounts.getUserCount().value(), 1);
}

// The threads race to register on an empty table. If counting the users and inserting the new one
// were separable, two threads could both count zero and both become administrator. With four
// threads the only accepted result is one success and three refusals.
TEST_F(AccountsTest, ConcurrentRegistrationsOnAnEmptyDatabaseMakeOneAdministrator) {
    constexpr int kThreads = 4;
    std::atomic<int> admins = 0;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads run. The
        // counters are captured by reference, which holds because the threads are joined before
        // those locals go away.
        threads.emplace_back([&, i] {
            auto user =
                accounts.registerUser("user" + std::to_string(i), "secret1", Registration::FirstAccountOnly);
            if (user.ok() && user->isAdmin) ++admins;
            // Only Forbidden is counted, so a thread that failed for another reason, such as a
            // locked database, leaves the total below three and fails the test.
            if (!user.ok() && user.error().kind == ErrorKind::Forbidden) ++refused;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(admins, 1);
    EXPECT_EQ(refused, kThreads - 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE is_admin = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

TEST_F(AccountsTest, TakenNameIsAConflictButLetterCaseMakesADifferentAccount) {
    registerOk("Alice");
    auto taken = accounts.registerUser("Alice", "another1", Registration::Open);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(taken.error().message, "username already exists");

    // Names are compared exactly, with no case folding and no trimming, so these two and "Alice"
    // are three separate accounts. "ALICE" below matches none of them.
    User lower = registerOk("alice", "other-pass");
    User spaced = registerOk(" Alice ");
    EXPECT_NE(lower.id, spaced.id);
    EXPECT_EQ(loginOk("alice", "other-pass").user.id, lower.id);
    EXPECT_EQ(loginOk(" Alice ", "secret1").user.id, spaced.id);
    EXPECT_FALSE(accounts.login("ALICE", "secret1").ok());
}

TEST_F(AccountsTest, OnlyTheUsernameConstraintCountsAsTaken) {
    // Another unique constraint refusing the insert is a failure, not "taken".
    ASSERT_TRUE(db->execScript("CREATE UNIQUE INDEX test_one_per_second ON users(created_at)").ok());
    // The clock does not move between the two registrations, so both rows carry the same
    // created_at and bob's insert breaks the added index although his name is free.
    registerOk("alice");
    auto other = accounts.registerUser("bob", "secret1", Registration::Open);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::Internal);
    // SQLite names the table and column in its unique constraint message, which is what tells this
    // refusal from a taken username.
    EXPECT_NE(other.error().message.find("users.created_at"), std::string::npos) << other.error().message;
}

TEST_F(AccountsTest, FailedCountRefusesRegistration) {
    // With foreign keys enforced, SQLite performs an implicit DELETE before dropping a table;
    // switching them off keeps the drop clear of those checks.
    ASSERT_TRUE(db->execScript("PRAGMA foreign_keys = OFF; DROP TABLE users;").ok());
    EXPECT_FALSE(accounts.getUserCount().ok());
    // A count that fails must not be read as zero users, or whoever registers during a database
    // fault would be treated as the first account and made administrator.
    auto user = accounts.registerUser("alice", "secret1", Registration::Open);
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().message, "server error");
}

TEST_F(AccountsTest, OverlongPasswordMakesNoAccount) {
    // 73 bytes is one more than the limit, the shortest password that must be refused.
    auto user = accounts.registerUser("alice", std::string(73, 'x'), Registration::Open);
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(user.error().message, "password must be at most 72 bytes");
    EXPECT_EQ(accounts.getUserCount().value(), 0);
}

// A name without an account costs the same bcrypt check, within the same
// gate, as a wrong password, so neither answer comes sooner; and the
// sign-in tells the slow-down of guessing what the check found.
TEST_F(AccountsTest, AnUnknownNameIsCheckedAsLongAsAWrongPassword) {
    registerOk("alice");
    struct Case {
        std::string name;
        std::string password;
        SignInOutcome outcome;
        // How many bcrypt runs the sign-in must cost. An 80-byte password costs none, for a known
        // and an unknown name alike, so the two still cannot be told apart by time.
        std::uint64_t checks;
    };
    for (const Case& c : {Case{"alice", "secret1", SignInOutcome::Succeeded, 1},
                          Case{"alice", "wrong-pass", SignInOutcome::WrongPassword, 1},
                          Case{"nobody", "wrong-pass", SignInOutcome::UnknownName, 1},
                          Case{"", "", SignInOutcome::UnknownName, 1},
                          Case{"nobody", "secret1", SignInOutcome::UnknownName, 1},
                          Case{"alice", std::string(80, 'x'), SignInOutcome::WrongPassword, 0},
                          Case{"nobody", std::string(80, 'x'), SignInOutcome::UnknownName, 0}}) {
        // The counter is cumulative and already includes the hash made by registerOk, so only the
        // difference across the login is compared.
        const std::uint64_t before = passwordHashesRun();
        // Starting from Undecided, a value that none of the cases expects, shows up a login that
        // leaves the outcome unset.
        SignInOutcome outcome = SignInOutcome::Undecided;
        auto signIn = accounts.login(c.name, c.password, &outcome);
        EXPECT_EQ(passwordHashesRun() - before, c.checks) << c.name << " " << c.password.substr(0, 10);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(signIn.ok(), c.outcome == SignInOutcome::Succeeded) << c.name;
    }
}

TEST_F(AccountsTest, AFailedSessionWriteIsNoWrongPassword) {
    registerOk("alice");
    // The trigger refuses the session insert, a step reached only after the password has been
    // found correct.
    ASSERT_TRUE(db->execScript("CREATE TRIGGER full_disk BEFORE INSERT ON sessions "
                               "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")
                    .ok());
    // Starts as the opposite of what is expected, so the test passes only if login overwrites it.
    // A correct password without a stored session counts neither as a success nor as a wrong
    // guess.
    SignInOutcome outcome = SignInOutcome::Succeeded;
    auto signIn = accounts.login("alice", "secret1", &outcome);
    ASSERT_FALSE(signIn.ok());
    EXPECT_EQ(signIn.error().kind, ErrorKind::Internal);
    EXPECT_EQ(outcome, SignInOutcome::Undecided);
}

TEST_F(AccountsTest, LoginChecksNameAndPassword) {
    User alice = registerOk("alice");
    // A wrong password, an unknown name and empty input must give the same kind and message, so
    // the answer does not reveal whether an account exists.
    for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
             {"alice", "secret2"}, {"nobody", "secret1"}, {"", ""}, {"alice", ""}}) {
        auto failed = accounts.login(name, password);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().kind, ErrorKind::Unauthorized);
        EXPECT_EQ(failed.error().message, "invalid username or password");
    }
    SignIn signIn = loginOk("alice");
    EXPECT_EQ(signIn.user, alice);
    EXPECT_TRUE(isWellFormedSessionId(signIn.sessionId));
}

TEST_F(AccountsTest, SessionsAreStoredHashedFor30Days) {
    registerOk("alice");
    SignIn signIn = loginOk("alice");
    // The id handed to the client does not appear in the table; the row is found under sessionKey
    // of it, so reading the table does not yield usable ids.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id = ?", {signIn.sessionId}), 0);
    EXPECT_EQ(
        count("SELECT expires_at - created_at FROM sessions WHERE id = ?", {sessionKey(signIn.sessionId)}),
        2592000);
}

TEST_F(AccountsTest, SessionIsValidUpToItsExpirySecondThenDeleted) {
    User alice = registerOk("alice");
    SignIn signIn = loginOk("alice");
    // 30 days of 86400 seconds are 2592000. At exactly that age the session still holds; one
    // second later validateSession refuses it and removes the row itself.
    clock.advanceSeconds(2592000);
    EXPECT_EQ(accounts.validateSession(signIn.sessionId).value(), alice);
    clock.advanceSeconds(1);
    auto expired = accounts.validateSession(signIn.sessionId);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().message, "session expired");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(AccountsTest, UnknownAndMalformedSessionsAreExpired) {
    registerOk("alice");
    SignIn signIn = loginOk("alice");
    std::string upper = signIn.sessionId;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In turn: well formed but unknown, too short, empty, the right id in upper case, the stored
    // key in place of the id, and the right id with one character too many. All get the same
    // answer as an expired session.
    for (const std::string& id : {std::string(64, 'a'), std::string("short"), std::string(), upper,
                                  sessionKey(signIn.sessionId), signIn.sessionId + "0"}) {
        auto user = accounts.validateSession(id);
        ASSERT_FALSE(user.ok()) << id;
        EXPECT_EQ(user.error().message, "session expired") << id;
    }
}

TEST_F(AccountsTest, SessionReadsTheUserAfresh) {
    User alice = registerOk("alice");
    registerOk("bob");
    SignIn bob = loginOk("bob");
    EXPECT_FALSE(accounts.validateSession(bob.sessionId)->isAdmin);
    // Changed behind the back of Accounts: the next validation must show the new flag without
    // another sign-in, so user data may not be cached with the session.
    ASSERT_TRUE(db->exec("UPDATE users SET is_admin = 1 WHERE username = 'bob'").ok());
    EXPECT_TRUE(accounts.validateSession(bob.sessionId)->isAdmin);

    ASSERT_TRUE(db->exec("DELETE FROM users WHERE username = 'bob'").ok());
    EXPECT_FALSE(accounts.validateSession(bob.sessionId).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);  // gone with the user
    (void)alice;
}

TEST_F(AccountsTest, RefreshKeepsTheOldSessionFor600Seconds) {
    User alice = registerOk("alice");
    SignIn signIn = loginOk("alice");
    auto fresh = accounts.refreshSession(signIn.sessionId);
    ASSERT_TRUE(fresh.ok()) << fresh.error().message;
    EXPECT_NE(*fresh, signIn.sessionId);
    clock.advanceSeconds(600);
    EXPECT_TRUE(accounts.validateSession(signIn.sessionId).ok());
    clock.advanceSeconds(1);
    EXPECT_FALSE(accounts.validateSession(signIn.sessionId).ok());
    EXPECT_EQ(accounts.validateSession(*fresh).value(), alice);
    // 601 seconds have passed since the refresh, so this brings the new session to exactly
    // 2592000, its last valid second. Its 30 days run from the refresh and are not cut short by
    // the old session.
    clock.advanceSeconds(2592000 - 601);
    EXPECT_TRUE(accounts.validateSession(*fresh).ok());

    auto missing = accounts.refreshSession(std::string(64, 'b'));
    EXPECT_FALSE(missing.ok());
}

TEST_F(AccountsTest, RandomSourceFailureFailsSignIn) {
    registerOk("alice");
    // A second Accounts on the same database, so alice exists and her password is accepted; only
    // making the session id fails. The sign-in must then fail without leaving a row.
    Accounts broken(*db, clock, [](std::uint8_t*, std::size_t) -> Status { return internal("no entropy"); });
    auto signIn = broken.login("alice", "secret1");
    ASSERT_FALSE(signIn.ok());
    EXPECT_EQ(signIn.error().message, "generate session id: no entropy");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(AccountsTest, LogoutDeletesOnlyThatSession) {
    registerOk("alice");
    SignIn first = loginOk("alice");
    SignIn second = loginOk("alice");
    ASSERT_TRUE(accounts.logout(first.sessionId).ok());
    EXPECT_FALSE(accounts.validateSession(first.sessionId).ok());
    EXPECT_TRUE(accounts.validateSession(second.sessionId).ok());
    // Logging out with an id that matches no session succeeds, so repeating a logout is no error.
    EXPECT_TRUE(accounts.logout("not-a-session").ok());
}

}  // namespace
}  // namespace auralcrate::auth
