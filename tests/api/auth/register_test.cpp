/*
 * Checks account registration through the router: who may register, which names, passwords and
 * bodies are accepted, and what is answered when the database fails. Every test starts with no
 * users, and in that state one registration succeeds even with registration closed; later ones
 * need openRegistration() first. Most tests post credentials, compare the status and the exact
 * error text, then count rows to show whether an account was made. The two parameterised suites
 * run one test body over a table of passwords and a table of malformed requests.
 */
#include "api/api_fixture.h"

namespace auralcrate::api {
namespace {

using fixtures::ApiTest;
using fixtures::SentRequest;
using nlohmann::json;

class RegisterTest : public ApiTest {};

// Registration is never opened here: alice gets in because there are no users yet, and bob is
// refused because she exists.
TEST_F(RegisterTest, FirstAccountOnAClosedServerBecomesAdministrator) {
    auto response = post("/api/auth/register", credentials("alice", "secret1"));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    json user = body(response);
    EXPECT_EQ(user["username"], "alice");
    EXPECT_EQ(user["isAdmin"], true);
    EXPECT_EQ(user["createdAt"], clock.nowSeconds());
    // The raw text is compared as well because parsing hides key order and spacing, which this
    // pins.
    EXPECT_EQ(response.body, R"({"id":")" + user["id"].get<std::string>() +
                                 R"(","username":"alice","isAdmin":true,"createdAt":)" +
                                 std::to_string(clock.nowSeconds()) + "}");

    auto cookie = sessionSet(response);
    ASSERT_TRUE(cookie);
    // 2592000 seconds is 30 days of 86400 seconds.
    EXPECT_EQ(response.header("Set-Cookie"),
              "session=" + *cookie + "; Max-Age=2592000; Path=/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(body(get("/api/auth/me", *cookie))["user"], user);
    // scalar() gives -1 when no row matches, so 0 also proves that registering created the liked
    // playlist.
    EXPECT_EQ(scalar("SELECT sort_order FROM playlists WHERE user_id = ? AND default_type = 'liked'",
                     {user["id"].get<std::string>()}),
              0);

    auto second = post("/api/auth/register", credentials("bob", "secret1"));
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(body(second), error("registration is disabled"));
    EXPECT_FALSE(sessionSet(second));
}

TEST_F(RegisterTest, ClosedRegistrationIsRefusedBeforeTheBodyIsRead) {
    registerUser("alice");
    // With registration open, each of these would fail with a 400 for its own reason: unparsable,
    // fields missing, password too short. Getting 403 for all three shows that the closed check
    // comes first.
    for (const std::string& text : {std::string("not json"), std::string("{}"), credentials("bob", "x")}) {
        auto response = post("/api/auth/register", text);
        EXPECT_EQ(response.status, 403) << text;
        EXPECT_EQ(body(response), error("registration is disabled"));
    }
}

TEST_F(RegisterTest, OpenRegistrationAddsOrdinaryAccounts) {
    registerUser("alice");
    openRegistration();
    auto response = post("/api/auth/register", credentials("bob", "secret1"));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(body(response)["isAdmin"], false);
    // The one administrator is alice, so opening registration does not promote later accounts.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE is_admin = 1"), 1);
}

TEST_F(RegisterTest, TakenNameIs409AndLetterCaseMakesAnotherAccount) {
    openRegistration();
    registerUser("Alice");
    // The password differs from the first one, so the conflict comes from the name alone.
    auto taken = post("/api/auth/register", credentials("Alice", "different"));
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(body(taken), error("username already taken"));
    auto lower = post("/api/auth/register", credentials("alice", "secret1"));
    EXPECT_EQ(lower.status, 200);
    // The two rows are Alice and alice; the refused attempt left none behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 2);
}

struct PasswordCase {
    std::string password;
    int status;
    std::string error;  // "" on success
};

class PasswordRuleTest : public RegisterTest, public ::testing::WithParamInterface<PasswordCase> {};

// Registration is opened first, though an empty database would accept the account anyway. An
// accepted password must also work for signing in, which shows that what was stored matches what
// was sent.
TEST_P(PasswordRuleTest, LengthInCodePointsAndBytes) {
    const auto& c = GetParam();
    openRegistration();
    auto response = post("/api/auth/register", credentials("user", c.password));
    EXPECT_EQ(response.status, c.status) << response.body;
    if (c.status != 200) {
        EXPECT_EQ(body(response), error(c.error));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 0);
    } else {
        EXPECT_EQ(post("/api/auth/login", credentials("user", c.password)).status, 200);
    }
}

const std::string kE = "\xC3\xA9";  // é, two bytes

// The minimum counts code points and the maximum counts bytes. Three é are 6 bytes but only 3
// characters, so they are too short; six é pass. 37 é are far from 72 characters but take 74
// bytes, so they are too long. The NUL case passes an explicit length of 8, since building the
// string from the literal alone would stop at "abc", and its length is within both limits, so only
// the NUL can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordRuleTest,
    ::testing::Values(
        PasswordCase{"abcdef", 200, ""}, PasswordCase{"abcde", 400, "password must be at least 6 characters"},
        PasswordCase{kE + kE + kE, 400, "password must be at least 6 characters"},
        PasswordCase{kE + kE + kE + kE + kE + kE, 200, ""}, PasswordCase{std::string(72, 'p'), 200, ""},
        PasswordCase{std::string(73, 'p'), 400, "password must be at most 72 bytes"},
        PasswordCase{[] {
                         std::string s;
                         for (int i = 0; i < 37; ++i) s += kE;  // 37 code points, 74 bytes
                         return s;
                     }(),
                     400, "password must be at most 72 bytes"},
        PasswordCase{std::string("abc\0defg", 8), 400, "password must not contain NUL characters"}));

struct BadBody {
    std::string body;
    std::string contentType;
    std::string error;
};

class RegisterBadInputTest : public RegisterTest, public ::testing::WithParamInterface<BadBody> {};

// The database is empty, so a valid body would have made the first account; the refusal comes from
// the input alone. The playlist count shows that no half-made account is left either.
TEST_P(RegisterBadInputTest, AnswersTheRouteTextAndMakesNoAccount) {
    const auto& c = GetParam();
    auto response = send({"POST", "/api/auth/register", c.body, "", c.contentType});
    EXPECT_EQ(response.status, 400) << c.body;
    EXPECT_EQ(body(response), error(c.error)) << c.body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists"), 0);
}

const char* kInvalidBody = "invalid body";
const char* kRequired = "username and password required";

// The table draws the line between the two texts. Unparsable JSON, a top-level array or string, a
// field of the wrong type, invalid UTF-8 and a missing or non-JSON content type are invalid
// bodies. A null document counts like an empty object, and a missing, null or empty field counts
// as not given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterBadInputTest,
    ::testing::Values(
        BadBody{"not json", "application/json", kInvalidBody}, BadBody{"", "application/json", kInvalidBody},
        BadBody{R"({"username":"a","password":"secret1")", "application/json", kInvalidBody},
        BadBody{"[]", "application/json", kInvalidBody},
        BadBody{R"("alice")", "application/json", kInvalidBody},
        BadBody{R"({"username":5,"password":"secret1"})", "application/json", kInvalidBody},
        BadBody{R"({"username":"alice","password":["secret1"]})", "application/json", kInvalidBody},
        BadBody{R"({"username":true,"password":"secret1"})", "application/json", kInvalidBody},
        BadBody{"{\"username\":\"al\xff\xfe\",\"password\":\"secret1\"}", "application/json", kInvalidBody},
        BadBody{R"({"username":"alice","password":"secret1"})", "text/plain", kInvalidBody},
        BadBody{R"({"username":"alice","password":"secret1"})", "", kInvalidBody},
        BadBody{"{}", "application/json", kRequired}, BadBody{"null", "application/json", kRequired},
        BadBody{R"({"username":"","password":"secret1"})", "application/json", kRequired},
        BadBody{R"({"username":"alice"})", "application/json", kRequired},
        BadBody{R"({"username":null,"password":"secret1"})", "application/json", kRequired},
        BadBody{R"({"username":"alice","password":""})", "application/json", kRequired}));

// The media type is matched whatever its letter case, and parameters after the semicolon do not
// matter.
TEST_F(RegisterTest, JsonContentTypeWithParametersIsRead) {
    auto response = send({"POST", "/api/auth/register", credentials("alice", "secret1"), "",
                          "Application/JSON; charset=utf-8"});
    EXPECT_EQ(response.status, 200) << response.body;
}

TEST_F(RegisterTest, NamesAreKeptAsSent) {
    openRegistration();
    const std::string longName(10000, 'n');
    std::string lastBody;
    // Blanks are not trimmed, 10,000 characters are not cut, and markup is accepted. The name with
    // markup has to stay last, because the check after the loop reads the last reply.
    for (const std::string& name : {std::string("  "), longName, std::string("\xC3\x84lice <b>&")}) {
        auto response = post("/api/auth/register", credentials(name, "secret1"));
        ASSERT_EQ(response.status, 200) << name.substr(0, 20);
        EXPECT_EQ(body(response)["username"], name);
        lastBody = response.body;
    }
    EXPECT_NE(lastBody.find("\"username\":\"\xC3\x84lice \\u003cb\\u003e\\u0026\""), std::string::npos)
        << lastBody;
}

TEST_F(RegisterTest, FailedUserCountNeverOpensRegistration) {
    // With foreign keys on, SQLite deletes a table's rows before dropping it, which can trip or
    // cascade through references. Turning them off lets the tables simply disappear.
    ASSERT_TRUE(db->execScript("PRAGMA foreign_keys = OFF; DROP TABLE playlists; DROP TABLE users;").ok());
    // An unreadable count must not pass for zero users, or anyone could become administrator while
    // the database is failing.
    auto response = post("/api/auth/register", credentials("alice", "secret1"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body(response), error("server error"));
    auto status = get("/api/auth/status");
    EXPECT_EQ(status.status, 500);
    EXPECT_EQ(body(status), error("server error"));

    // With registration open the count inside the registration fails the same way.
    openRegistration();
    response = post("/api/auth/register", credentials("alice", "secret1"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body(response), error("server error"));
}

TEST_F(RegisterTest, UnreadableSettingsAreAServerError) {
    // Unreadable settings are treated as neither open nor closed: the answer is a 500, and no
    // account is made even though there are no users yet.
    ASSERT_TRUE(db->execScript("DROP TABLE settings").ok());
    auto response = post("/api/auth/register", credentials("alice", "secret1"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body(response), error("server error"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 0);
}

}  // namespace
}  // namespace auralcrate::api
