// Route-level tests of the administrator routes: the real route table over a
// fresh database, driven through the router with a signed-in administrator.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "api/api_fixture.h"

namespace auralcrate::api::fixtures {

class AdminTest : public ApiTest {
protected:
    AdminTest() : adminCookie(registerUser("admin")) {}
    // Started jobs end before the state they use goes.
    ~AdminTest() override { jobTasks.waitAll(); }

    http::Response adminGet(const std::string& target) { return adminSend("GET", target, ""); }
    http::Response adminPost(const std::string& target, const std::string& body = "") {
        return adminSend("POST", target, body);
    }
    http::Response adminPut(const std::string& target, const std::string& body) {
        return adminSend("PUT", target, body);
    }
    // A request with the administrator's session; the target may carry a query.
    http::Response adminSend(const std::string& method, const std::string& target, const std::string& body) {
        http::Request request;
        request.method = method;
        request.target = target;
        const auto mark = target.find('?');
        request.rawPath = request.path = target.substr(0, mark);
        if (mark != std::string::npos) request.rawQuery = target.substr(mark + 1);
        request.body = body;
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Cookie", "session=" + adminCookie);
        return router.dispatch(request);
    }

    // Stores settings directly, as a saved record.
    void store(const config::Settings& s) { ASSERT_TRUE(settings.set(s).ok()); }
    config::Settings stored() {
        config::Settings s;
        EXPECT_TRUE(settings.get(s).ok());
        return s;
    }

    // A second, non-administrator account (opens the registration for it).
    std::string registerListener(const std::string& name) {
        openRegistration();
        return registerUser(name);
    }

    void insertSong(const std::string& id, const std::string& status) {
        ASSERT_TRUE(
            db->exec("INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, "
                     "added_at, status) VALUES (?, 'Title', 'Artist', 'Album', ?, ?, 60, 1, ?)",
                     {id, "/in/" + id, "/out/" + id, status})
                .ok());
    }
    void insertPending(const std::string& id, const std::string& path, std::int64_t createdAt) {
        ASSERT_TRUE(
            db->exec("INSERT INTO pending_metadata (id, file_path, suggested_title, suggested_artist, "
                     "error, created_at) VALUES (?, ?, 'Guess', '', 'Missing required metadata: artist', ?)",
                     {id, path, createdAt})
                .ok());
    }

    std::string adminCookie;
};

}  // namespace auralcrate::api::fixtures
