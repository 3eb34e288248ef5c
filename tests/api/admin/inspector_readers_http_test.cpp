// The inspector reads beside the writer: an administrator's SELECT and a
// signed-in listing are answered while a write transaction is open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/served_api_fixture.h"
#include "db/database.h"

namespace auralcrate::api::fixtures {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Only the bound after which a request counts as stuck behind the writer.
constexpr auto kStuck = 20s;

using InspectorReadersTest = ServedApiTest;

TEST_F(InspectorReadersTest, ReadsAreAnsweredWhileAWriteTransactionIsOpen) {
    testsupport::HttpClient admin = signedIn("admin");
    std::promise<void> holding;
    std::promise<void> release;
    std::thread writer([&] {
        auto tx = db().begin(db::Database::Mode::Immediate);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(tx->exec("UPDATE users SET username = 'renamed'").ok());
        holding.set_value();
        release.get_future().wait();  // rolled back when it goes
    });
    holding.get_future().wait();

    auto answered = std::async(std::launch::async, [&] {
        auto inspected = admin.post("/api/admin/dbg/db-query",
                                    json{{"query", "SELECT username, password_hash FROM users"}});
        auto listed = admin.get("/api/songs");
        return std::pair{inspected, listed};
    });
    const bool inTime = answered.wait_for(kStuck) == std::future_status::ready;
    release.set_value();
    writer.join();
    auto [inspected, listed] = answered.get();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(inspected.status, 200) << inspected.body;
    EXPECT_EQ(json::parse(inspected.body),
              json::parse(R"({"data":[{"password_hash":null,"username":"admin"}]})"));
    EXPECT_EQ(listed.status, 200) << listed.body;
}

}  // namespace
}  // namespace auralcrate::api::fixtures
