// The session check of every request is a lookup: it is answered while every
// shared reader is held by someone's long reads and more wait for them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "auth/accounts.h"
#include "support/party.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/test_database.h"

namespace auralcrate::auth {
namespace {

using namespace std::chrono_literals;

// Only the bound after which the check counts as stuck behind the readers.
constexpr auto kStuck = 20s;

TEST(SessionCheckReadersTest, TheCheckIsAnsweredWhileEverySharedReaderIsHeld) {
    testsupport::ScratchDir dir;
    auto opened = testsupport::openTestDatabaseIn(dir.path());
    ASSERT_NE(opened, nullptr);
    db::Database& db = *opened;
    Accounts accounts(db);
    ASSERT_TRUE(accounts.registerUser("bob", "bob-password", Registration::Open).ok());
    auto signIn = accounts.login("bob", "bob-password");
    ASSERT_TRUE(signIn.ok()) << signIn.error().message;

    std::promise<void> releasePromise;
    std::shared_future<void> release = releasePromise.get_future().share();
    std::vector<std::future<void>> holders;
    for (std::size_t i = 0; i <= db::kReaderConnections; ++i) {  // one more than there are: it waits
        auto holding = std::make_shared<std::promise<void>>();
        auto held = holding->get_future();
        holders.push_back(std::async(std::launch::async, [&db, release, holding] {
            support::PartyScope admin("admin");
            bool first = true;
            EXPECT_TRUE(
                db.forEachRow("SELECT id FROM users UNION ALL SELECT 'x'", {}, [&](const db::RowView&) {
                      if (!first) return;
                      first = false;
                      holding->set_value();
                      release.wait();
                  }).ok());
        }));
        if (i < db::kReaderConnections) held.wait();
    }
    auto check = std::async(std::launch::async, [&] {
        support::PartyScope bob("bob");
        return accounts.validateSession(signIn->sessionId);
    });
    const bool inTime = check.wait_for(kStuck) == std::future_status::ready;
    releasePromise.set_value();
    for (auto& holder : holders) holder.get();
    EXPECT_TRUE(inTime) << "the session check waited for the held readers";
    auto user = check.get();
    ASSERT_TRUE(user.ok()) << user.error().message;
    EXPECT_EQ(user->username, "bob");
}

}  // namespace
}  // namespace auralcrate::auth
