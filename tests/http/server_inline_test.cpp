// Which thread answers: a request whose chain never waits is answered by the
// thread that read it, so it is answered while every handler thread waits;
// everything else, and every request with a body, runs on a handler thread.
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "server_fixture.h"

namespace auralcrate::http {
namespace {

class InlineAnswers : public ServerFixture {
protected:
    // One handler thread, held by GET /hold until release() (or the test's end).
    void startWithOneHandlerThread() {
        router.get("/hold", [this](Request&) {
            {
                std::lock_guard lock(mutex_);
                handlerThread_ = std::this_thread::get_id();
            }
            held_.set_value();
            released_.wait();
            return Response::text(200, "held");
        });
        router.get(
            "/never", [this](Request&) { return answerWithThread("never"); }, Waits::Never);
        router.get("/maybe", [this](Request&) { return answerWithThread("maybe"); });
        router.add(
            "POST", "/echo",
            [this](Request& request) { return answerWithThread(std::string(request.body.view())); },
            Waits::Never);
        ServerOptions options;
        options.handlerThreads = 1;
        start(options);
    }

    void release() {
        if (!releasedOnce_) release_.set_value();
        releasedOnce_ = true;
    }

    void TearDown() override {
        release();
        ServerFixture::TearDown();
    }

    Response answerWithThread(const std::string& text) {
        std::lock_guard lock(mutex_);
        bool onHandlerThread = std::this_thread::get_id() == handlerThread_;
        return Response::text(200, text + (onHandlerThread ? " on the handler thread" : " elsewhere"));
    }

    std::promise<void> held_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool releasedOnce_ = false;
    std::mutex mutex_;
    std::thread::id handlerThread_;
};

TEST_F(InlineAnswers, AChainThatNeverWaitsIsAnsweredWhileEveryHandlerThreadWaits) {
    startWithOneHandlerThread();
    auto holder = client();
    ASSERT_TRUE(holder.sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    held_.get_future().wait();

    auto other = client();
    auto never = other.get("/never");
    EXPECT_EQ(never.status, 200);
    EXPECT_EQ(never.body, "never elsewhere");
    auto head = other.head("/never");  // HEAD takes the GET route
    EXPECT_EQ(head.status, 200);

    release();
    auto held = holder.readResponse();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->body, "held");
}

TEST_F(InlineAnswers, ChainsThatMayWaitAndRequestsWithABodyRunOnAHandlerThread) {
    startWithOneHandlerThread();
    auto holder = client();
    ASSERT_TRUE(holder.sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    held_.get_future().wait();
    release();
    ASSERT_TRUE(holder.readResponse().has_value());

    auto other = client();
    EXPECT_EQ(other.get("/maybe").body, "maybe on the handler thread");
    // The body is read by the connection's own thread while the handler waits
    // for it, so this must not run there even though its route never waits.
    auto echoed = other.request("POST", "/echo", "the body", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(echoed.status, 200);
    EXPECT_EQ(echoed.body, "the body on the handler thread");
}

}  // namespace
}  // namespace auralcrate::http
