// Password guessing against the routes: a household's browsers keep their
// way in, strangers without a mark are slowed per account across addresses,
// a taken name at registration counts as a failure, the server's own
// failures count as none.
#include <map>

#include "api/api_fixture.h"
#include "auth/device_marks.h"
#include "auth/sign_in_throttle.h"

namespace auralcrate::api {
namespace {

using fixtures::ApiTest;
using fixtures::SentRequest;

class SignInGuessingTest : public ApiTest {
protected:
    // A sign-in from `address`, carrying the browser's device marks ("" for none).
    http::Response login(const std::string& username, const std::string& password, const std::string& address,
                         const std::string& marks = "") {
        SentRequest sent{"POST", "/api/auth/login", credentials(username, password), ""};
        sent.clientAddress = address;
        if (!marks.empty()) sent.cookies = std::string(kDeviceCookie) + "=" + marks;
        return send(sent);
    }
    // The browser's marks after a successful sign-in with them.
    std::string signInKeepingMarks(const std::string& username, const std::string& address,
                                   const std::string& marks = "") {
        auto response = login(username, "secret1", address, marks);
        EXPECT_EQ(response.status, 200) << response.body;
        return cookieSet(response, kDeviceCookie).value_or("");
    }
    // Wrong passwords without a mark, one from each address in turn.
    void failUnmarked(const std::string& username, int times, const std::string& address = "") {
        for (int i = 0; i < times; ++i) {
            login(username, "wrong-" + std::to_string(i),
                  address.empty() ? "10.200.0." + std::to_string(i) : address);
        }
    }
    // The whole Set-Cookie line of the device marks, "" when none is set.
    static std::string deviceCookieLine(const http::Response& response) {
        for (const auto& [field, value] : response.headers)
            if (field == "Set-Cookie" && value.starts_with(std::string(kDeviceCookie) + "=")) return value;
        return "";
    }
    static std::int64_t retryAfter(const http::Response& response) {
        return std::stoll(response.header("Retry-After"));
    }

    static constexpr const char* kDeviceCookie = "device";
};

class HouseholdTest : public SignInGuessingTest, public ::testing::WithParamInterface<std::string> {};

// A household behind one address (or every user of a proxy that sends no
// X-Forwarded-For, who share the empty address): a stranger there sends 25
// wrong passwords, then one each time the wait ends.
TEST_P(HouseholdTest, ABrowserThatSignedInBeforeKeepsItsWayInBesideAGuesser) {
    const std::string address = GetParam();
    registerUser("alice");
    std::string marks = signInKeepingMarks("alice", address);
    ASSERT_FALSE(marks.empty());

    for (int i = 0; i < 25; ++i) login("alice", "guess-" + std::to_string(i), address);
    int guessesChecked = 0;
    for (int round = 0; round < 30; ++round) {
        // Another browser there, without the mark, waits with the guesser.
        auto unmarked = login("alice", "secret1", address);
        ASSERT_EQ(unmarked.status, 429) << round;
        auto household = login("alice", "secret1", address, marks);
        ASSERT_EQ(household.status, 200) << round << ": " << household.body;
        marks = cookieSet(household, kDeviceCookie).value_or(marks);

        clock.advanceSeconds(retryAfter(unmarked));
        if (login("alice", "guess-round-" + std::to_string(round), address).status == 401) ++guessesChecked;
    }
    EXPECT_EQ(guessesChecked, 30);
}

INSTANTIATE_TEST_SUITE_P(Addresses, HouseholdTest, ::testing::Values("198.51.100.1", ""));

TEST_F(SignInGuessingTest, OnlyTheAccountsOwnValidMarkCountsApart) {
    openRegistration();
    registerUser("alice");
    registerUser("bob");
    const std::string alice = signInKeepingMarks("alice", "10.0.0.1");
    const std::string bob = signInKeepingMarks("bob", "10.0.0.1");
    ASSERT_FALSE(alice.empty());
    failUnmarked("alice", 30, "10.0.0.1");

    std::string forged = alice;
    forged.back() = forged.back() == '0' ? '1' : '0';
    struct Case {
        std::string label;
        std::string marks;
        int status;
    };
    for (const Case& c :
         {Case{"none", "", 429}, Case{"a forged signature", forged, 429}, Case{"another account's", bob, 429},
          Case{"junk", "1.2.3~x", 429}, Case{"its own", alice, 200},
          Case{"its own beside another's", bob + "~" + alice, 200}}) {
        EXPECT_EQ(login("alice", "secret1", "10.0.0.1", c.marks).status, c.status) << c.label;
    }
}

TEST_F(SignInGuessingTest, AMarkIsRenewedAtEachSignInAndLastsAYearFromIt) {
    registerUser("alice");
    const std::string first = signInKeepingMarks("alice", "10.0.0.1");
    auto response = login("alice", "secret1", "10.0.0.1", first);
    EXPECT_EQ(response.header("Set-Cookie"), "session=" + sessionSet(response).value_or("") +
                                                 "; Max-Age=2592000; Path=/; HttpOnly; SameSite=Lax");
    const std::string second = cookieSet(response, kDeviceCookie).value_or("");
    EXPECT_EQ(deviceCookieLine(response),
              "device=" + second + "; Max-Age=31536000; Path=/api/auth; HttpOnly; SameSite=Strict");
    EXPECT_NE(second, first);

    clock.advanceSeconds(auth::kDeviceMarkLifetimeSeconds / 2);
    const std::string third = signInKeepingMarks("alice", "10.0.0.1", second);
    clock.advanceSeconds(auth::kDeviceMarkLifetimeSeconds / 2 + 1);
    failUnmarked("alice", 30, "10.0.0.1");
    EXPECT_EQ(login("alice", "secret1", "10.0.0.1", first).status, 429);  // a year old
    EXPECT_EQ(login("alice", "secret1", "10.0.0.1", third).status, 200);

    // Signing out ends the session, not the browser's mark.
    auto out = post("/api/auth/logout", "", *sessionSet(response));
    EXPECT_FALSE(cookieSet(out, kDeviceCookie));
    // Behind a TLS proxy the mark is Secure too.
    SentRequest secure{"POST", "/api/auth/login", credentials("alice", "secret1"), ""};
    secure.secureViaProxy = true;
    secure.cookies = std::string(kDeviceCookie) + "=" + third;
    auto tls = send(secure);
    EXPECT_TRUE(deviceCookieLine(tls).ends_with("; SameSite=Strict; Secure")) << deviceCookieLine(tls);
}

TEST_F(SignInGuessingTest, OneBrowserKeepsItsWayInToEachAccountItSignedInTo) {
    openRegistration();
    registerUser("alice");
    registerUser("bob");
    std::string marks = signInKeepingMarks("alice", "10.0.0.1");
    marks = signInKeepingMarks("bob", "10.0.0.1", marks);
    failUnmarked("alice", 30, "10.0.0.1");
    failUnmarked("bob", 30, "10.0.0.1");
    EXPECT_EQ(login("alice", "secret1", "10.0.0.1", marks).status, 200);
    EXPECT_EQ(login("bob", "secret1", "10.0.0.1", marks).status, 200);
}

TEST_F(SignInGuessingTest, UnmarkedClientsOfAnAccountShareOneCountAcrossAddresses) {
    openRegistration();
    registerUser("alice");
    registerUser("bob");
    failUnmarked("alice", static_cast<int>(auth::kFreeFailuresPerAccount));
    auto slowed = login("alice", "secret1", "10.9.9.9");
    EXPECT_EQ(slowed.status, 429);
    EXPECT_EQ(slowed.header("Retry-After"), "1");
    // Another account from the guessing addresses is not slowed.
    EXPECT_EQ(login("bob", "secret1", "10.200.0.1").status, 200);
    clock.advanceSeconds(1);
    EXPECT_EQ(login("alice", "secret1", "10.9.9.9").status, 200);
}

// 1,000 addresses take turns at one account, each try sent as soon as the
// wait allows, for an hour of the clock.
TEST_F(SignInGuessingTest, ManyAddressesTogetherGetAFewGuessesAnHour) {
    registerUser("victim");
    const std::int64_t end = clock.nowSeconds() + 3600;
    int checked = 0;
    for (int i = 0; clock.nowSeconds() < end && checked <= 100; ++i) {
        auto response = login("victim", "guess-" + std::to_string(i),
                              "10." + std::to_string(i % 1000 / 250) + "." + std::to_string(i % 250) + ".1");
        if (response.status == 401) ++checked;
        if (response.status == 429) clock.advanceSeconds(retryAfter(response));
    }
    EXPECT_LE(checked, 30);
}

TEST_F(SignInGuessingTest, ATakenNameAtRegistrationIsSlowedLikeAWrongPassword) {
    openRegistration();
    registerUser("alice");
    std::map<int, int> statuses;
    for (int i = 0; i < 40; ++i) {
        SentRequest sent{"POST", "/api/auth/register", credentials("alice", "guess-" + std::to_string(i)),
                         ""};
        sent.clientAddress = "203.0.113.5";
        ++statuses[send(sent).status];
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{409, 5}, {429, 35}}));
    // It counted against the account's unmarked clients, elsewhere too.
    EXPECT_EQ(login("alice", "secret1", "10.9.9.9").status, 429);
    // A name that is free still registers from another address.
    SentRequest fresh{"POST", "/api/auth/register", credentials("carol", "secret1"), ""};
    fresh.clientAddress = "10.9.9.8";
    EXPECT_EQ(send(fresh).status, 200);
}

struct ServerFault {
    std::string label;
    std::string make;
    std::string mend;
    friend void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.label; }
};

class ServerFaultTest : public SignInGuessingTest, public ::testing::WithParamInterface<ServerFault> {};

// Right passwords the server could not answer (a full disk, an unreadable
// table) are no wrong passwords: once it is mended, the next one gets in.
TEST_P(ServerFaultTest, AServerFailureDoesNotCountAsAWrongPassword) {
    registerUser("alice");
    ASSERT_TRUE(db->execScript(GetParam().make).ok());
    for (int i = 0; i < 10; ++i) {
        auto response = login("alice", "secret1", "10.0.0.1");
        ASSERT_EQ(response.status, 500) << i << ": " << response.body;
    }
    ASSERT_TRUE(db->execScript(GetParam().mend).ok());
    EXPECT_EQ(login("alice", "secret1", "10.0.0.1").status, 200);
    // Wrong passwords are counted as before.
    failUnmarked("alice", static_cast<int>(auth::kFreeFailuresPerAccount), "10.0.0.1");
    EXPECT_EQ(login("alice", "secret1", "10.0.0.1").status, 429);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaultTest,
    ::testing::Values(ServerFault{"SessionWrite",
                                  "CREATE TRIGGER full_disk BEFORE INSERT ON sessions "
                                  "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END",
                                  "DROP TRIGGER full_disk"},
                      ServerFault{"AccountRead", "ALTER TABLE users RENAME TO users_away",
                                  "ALTER TABLE users_away RENAME TO users"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace auralcrate::api
