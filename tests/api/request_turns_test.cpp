// Whose turn a request takes: a session the accounts know is its user's,
// signed in; anything else (no cookie, a forged or ended one) its
// address's, signed out.
#include "api/request_turns.h"

#include "api_fixture.h"

namespace auralcrate::api {
namespace {

class RequestTurnsTest : public fixtures::ApiTest {
protected:
    http::RequestParty partyOf(const std::string& cookie, const std::string& address = "192.0.2.7") {
        http::Request request;
        request.clientAddress = address;
        if (!cookie.empty()) request.headers.add("Cookie", "session=" + cookie);
        return requestParty(accounts, request);
    }
    std::string keyOf(const std::string& cookie, const std::string& address = "192.0.2.7") {
        return partyOf(cookie, address).key;
    }
};

TEST_F(RequestTurnsTest, ASignedInUserTakesTheTurnsOfAllItsSessions) {
    const std::string first = registerUser("ann");
    auto second = accounts.login("ann", "secret1");
    ASSERT_TRUE(second.ok());
    const std::string ann = keyOf(first);
    EXPECT_EQ(ann, keyOf(second->sessionId, "198.51.100.1"));
    EXPECT_NE(ann, keyOf(""));
    EXPECT_TRUE(partyOf(first).signedIn);
    EXPECT_FALSE(partyOf("").signedIn);

    const std::string forged(first.size(), 'f');
    EXPECT_EQ(keyOf(forged), keyOf(""));  // an unknown cookie shares its address's turns
    EXPECT_FALSE(partyOf(forged).signedIn);
    EXPECT_NE(keyOf("", "192.0.2.7"), keyOf("", "192.0.2.8"));

    ASSERT_TRUE(accounts.logout(first).ok());
    EXPECT_EQ(keyOf(first), keyOf(""));
    EXPECT_FALSE(partyOf(first).signedIn);
}

}  // namespace
}  // namespace auralcrate::api
