// A Server on 127.0.0.1 with a router of the test's own, serving on a thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "http/server.h"
#include "testsupport/http_client.h"
#include "testsupport/server_probe.h"

namespace auralcrate::http {

// A test registers its routes, calls start() and then makes clients; before start() port_ is 0 and
// there is nothing to connect to.
class ServerFixture : public ::testing::Test {
protected:
    void start(ServerOptions options = {}) {
        options.bindAddress = "127.0.0.1";
        // Port 0 lets the system choose a free port, so tests can run side by side; bind() reports
        // the one chosen.
        options.port = 0;
        server_ = std::make_unique<Server>(router, options);
        auto port = server_->bind();
        ASSERT_TRUE(port.ok()) << port.error().message;
        port_ = *port;
        thread_ = std::thread([this] { (void)server_->serve(); });
    }

    void TearDown() override {
        // stop() must come before join(), which waits for serve() to return.
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    testsupport::HttpClient client() { return testsupport::HttpClient(port_); }

    // Waits (bounded) until every connection thread has ended.
    bool connectionsEnd() {
        // At most 5000 waits of 1 ms, so about five seconds or somewhat more.
        for (int i = 0; i < 5000 && ServerProbe::openConnections(*server_) > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ServerProbe::openConnections(*server_) == 0;
    }

    Router router;
    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;

private:
    std::thread thread_;
};

}  // namespace auralcrate::http
