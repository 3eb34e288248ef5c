// Password guessing against the routes: sign-ins are slowed per account
// across addresses, a taken name at registration counts as a failure, the
// server's own failures count as none.
#include <map>

#include "api/api_fixture.h"
#include "auth/sign_in_throttle.h"

namespace auralcrate::api {
namespace {

using fixtures::ApiTest;
using fixtures::SentRequest;

class SignInGuessingTest : public ApiTest {
protected:
    // A sign-in from `address`.
    http::Response login(const std::string& username, const std::string& password, const std::string& address) {
        SentRequest sent{"POST", "/api/auth/login", credentials(username, password), ""};
        sent.clientAddress = address;
        return send(sent);
    }
    // Wrong passwords without a mark, one from each address in turn.
    void failUnmarked(const std::string& username, int times, const std::string& address = "") {
        for (int i = 0; i < times; ++i) {
            login(username, "wrong-" + std::to_string(i),
                  address.empty() ? "10.200.0." + std::to_string(i) : address);
        }
    }
    static std::int64_t retryAfter(const http::Response& response) {
        return std::stoll(response.header("Retry-After"));
    }
};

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
