// The group structure of the route table, over real HTTP in the application.
#include <gtest/gtest.h>

#include "testsupport/test_app.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

class RouteTableTest : public ::testing::Test {
protected:
    testsupport::TestApp app;
};

TEST_F(RouteTableTest, PathsUnderTheApiPrefixNeedASessionEvenWithoutARoute) {
    auto client = app.client();
    for (const char* path : {"/api/nothing", "/API/Nothing/", "/apix", "/api/admin/stats"}) {
        auto response = client.get(path);
        EXPECT_EQ(response.status, 401) << path;
        EXPECT_EQ(response.body, R"({"error":"unauthorized"})") << path;
    }
    EXPECT_EQ(client.get("/api/info").status, 200);  // public: registered before the guard
    // Outside "/api" nothing is guarded; a GET there gets the web client's page shell.
    EXPECT_EQ(client.request("POST", "/elsewhere").body, "Cannot POST /elsewhere");
}

TEST_F(RouteTableTest, WithASessionAPathWithoutARouteGetsTheHttpLayers404) {
    auto client = app.client();
    auto registered = client.post("/api/auth/register", json{{"username", "admin"}, {"password", "secret1"}});
    ASSERT_EQ(registered.status, 200) << registered.body;
    auto missing = client.get("/api/no/such/<route>");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Cannot GET /api/no/such/&lt;route&gt;");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(client.get("/api/admin/anything").status, 404);  // past both guards as administrator
}

}  // namespace
}  // namespace auralcrate::api
