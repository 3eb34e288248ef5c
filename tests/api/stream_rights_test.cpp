// A stream ends with its right to be seen: the sign-in session it was opened
// with expired, deleted, its user deleted, or, for the administrators' kind,
// the user set back to a plain one. The check reads the accounts as they are.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api_fixture.h"

namespace auralcrate::api {
namespace {

class StreamRightsTest : public fixtures::ApiTest {
protected:
    // Opens a playback and a status place with the session, as the streams do.
    void openBoth(const std::string& userId, const std::string& session) {
        places_.push_back(std::make_unique<StreamShare::Place>(
            context.playbackStreamShare.enter(userId, session, [this] { ended_.insert("playback"); })));
        places_.push_back(std::make_unique<StreamShare::Place>(
            context.statusStreamShare.enter(userId, session, [this] { ended_.insert("status"); })));
    }

    std::set<std::string> ended_;
    std::vector<std::unique_ptr<StreamShare::Place>> places_;
};

TEST_F(StreamRightsTest, TheCheckEndsTheStreamsWhoseSignInLostItsRight) {
    struct Case {
        const char* what;
        std::function<void(const std::string& userId)> change;
        std::set<std::string> ended;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](const std::string&) {}, {}},
        {"the session expired",
         [this](const std::string&) { clock.advanceSeconds(auth::kSessionLifetimeSeconds + 1); },
         {"playback", "status"}},
        {"the sessions were deleted",
         [this](const std::string&) { ASSERT_TRUE(db->exec("DELETE FROM sessions").ok()); },
         {"playback", "status"}},
        {"the user was deleted",
         [this](const std::string& id) {
             ASSERT_TRUE(db->exec("DELETE FROM users WHERE id = ?", {id}).ok());
         },
         {"playback", "status"}},
        {"the administrator was set back",
         [this](const std::string& id) {
             ASSERT_TRUE(db->exec("UPDATE users SET is_admin = 0 WHERE id = ?", {id}).ok());
         },
         {"status"}},
    };
    openRegistration();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        places_.clear();
        ended_.clear();
        const std::string session = registerUser("ann" + std::to_string(round));
        auto id = db->queryRow("SELECT id FROM users WHERE username = ?", {"ann" + std::to_string(round++)});
        ASSERT_TRUE(id.ok() && id->has_value());
        const std::string userId = (*id)->text(0);
        // Only the first account is an administrator: make each one so.
        ASSERT_TRUE(db->exec("UPDATE users SET is_admin = 1 WHERE id = ?", {userId}).ok());
        openBoth(userId, session);
        c.change(userId);
        services.checkStreamRights();
        EXPECT_EQ(ended_, c.ended);
        // A signed-out session's new stream gets no place either.
        if (c.ended.size() == 2) {
            ended_.clear();
            openBoth(userId, session);
            EXPECT_EQ(ended_, (std::set<std::string>{"playback", "status"}));
        }
    }
}

}  // namespace
}  // namespace auralcrate::api
