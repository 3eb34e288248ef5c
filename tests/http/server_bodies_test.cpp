// The kinds of response body: text, a file range, a stream; and HEAD.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "scripted_source.h"
#include "server_fixture.h"

namespace auralcrate::http {
namespace {

TEST_F(ServerFixture, HeadAnswersTheGetHeadersWithoutABody) {
    router.get("/hello", [](Request&) {
        Response response = Response::text(200, "hello");
        response.setHeader("X-Extra", "1");
        return response;
    });
    start();
    auto client = this->client();
    auto head = client.head("/hello");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "5");
    EXPECT_EQ(head.header("X-Extra"), "1");
    EXPECT_EQ(head.body, "");
    // Nothing stray follows the head: the next answer on the connection is intact.
    auto get = client.get("/hello");
    EXPECT_EQ(get.body, "hello");
    EXPECT_EQ(get.header("Content-Length"), "5");
}

class TempFile {
public:
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/auralcrate-body-XXXXXX";
        int fd = ::mkstemp(name);
        path_ = name;
        ::close(fd);
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::shared_ptr<UniqueFd> open() const {
        return std::make_shared<UniqueFd>(::open(path_.c_str(), O_RDONLY));
    }

private:
    std::string path_;
};

std::string patterned(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

TEST_F(ServerFixture, SendsExactlyTheFileRange) {
    const std::string content = patterned(300000);
    TempFile file(content);
    // A range that spans several send pieces and does not start at 0.
    const std::int64_t offset = 100, length = 200000;
    router.get("/file", [&](Request&) {
        Response response;
        response.status = 206;
        response.file = std::make_shared<FileBody>(FileBody{file.open(), offset, length});
        response.setHeader("Content-Type", "audio/ogg");
        return response;
    });
    start();
    auto client = this->client();
    auto response = client.get("/file");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(length));
    EXPECT_TRUE(response.body == content.substr(offset, length));
    auto head = client.head("/file");
    EXPECT_EQ(head.header("Content-Length"), std::to_string(length));
    EXPECT_EQ(client.get("/file").body.size(), static_cast<std::size_t>(length));  // connection still usable
}

TEST_F(ServerFixture, AFileShorterThanAnnouncedEndsTheConnection) {
    TempFile file("short");
    router.get("/file", [&](Request&) {
        Response response;
        response.file = std::make_shared<FileBody>(FileBody{file.open(), 0, 100});
        return response;
    });
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /file HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_FALSE(client.readResponse().has_value());  // 5 of 100 bytes, then the close
}

// Two steps, the second right after the client took the first; the last ends the body.
std::shared_ptr<ScriptedSource> twoStepSource(std::atomic<int>& opened) {
    auto steps = std::make_shared<int>(0);
    return std::make_shared<ScriptedSource>(
        [steps](StreamStep::Clock::time_point now) {
            if ((*steps)++ == 0)
                return sendThen({": connected\n\n", ""}, now);  // "" is skipped: it would end the body
            return endAfter({"data: {\"n\":1}\n\n"});
        },
        [&opened](const StreamLink&) { ++opened; });
}

TEST_F(ServerFixture, StreamsChunksAsTheSourceGivesThem) {
    std::atomic<int> opened{0};
    router.get("/events", [&](Request&) {
        Response response;
        response.setHeader("Content-Type", "text/event-stream");
        response.stream = twoStepSource(opened);
        return response;
    });
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto head = client.readHead();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->chunked);
    EXPECT_FALSE(head->hasHeader("Content-Length"));
    EXPECT_EQ(client.readChunk(), ": connected\n\n");
    EXPECT_EQ(client.readChunk(), "data: {\"n\":1}\n\n");
    EXPECT_EQ(client.readChunk(), std::nullopt);  // the final chunk
    EXPECT_TRUE(client.waitForClose());           // the connection ends after a stream
    EXPECT_EQ(opened.load(), 1);

    auto headOnly = this->client().head("/events");
    EXPECT_EQ(headOnly.status, 200);
    EXPECT_EQ(headOnly.body, "");
    EXPECT_TRUE(connectionsEnd());
    EXPECT_EQ(opened.load(), 1);  // HEAD never opens the source
}

// A HEAD of a stream has no body to stream: the connection goes on, so a
// request pipelined behind it is answered (its head must not promise a
// kept connection that then closes).
TEST_F(ServerFixture, AHeadOfAStreamKeepsThePipelinedRequestBehindIt) {
    std::atomic<int> opened{0};
    router.get("/events", [&](Request&) { return Response::eventStream(twoStepSource(opened)); });
    router.get("/hello", [](Request&) { return Response::text(200, "hello"); });
    start();
    auto client = this->client();
    ASSERT_TRUE(
        client.sendRaw("HEAD /events HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto head = client.readResponse(true);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head->header("Connection"), "keep-alive");
    auto next = client.readResponse();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->body, "hello");

    // Asked to close, its head says so rather than the stream's own "keep-alive".
    auto closing = this->client();
    ASSERT_TRUE(closing.sendRaw("HEAD /events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    auto last = closing.readResponse(true);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->header("Connection"), "close");
    EXPECT_TRUE(closing.waitForClose());
    EXPECT_EQ(opened.load(), 0);
}

TEST_F(ServerFixture, AnHttp10ClientGetsTheStreamUnchunkedUntilTheClose) {
    std::atomic<int> opened{0};
    router.get("/events", [&](Request&) {
        Response response;
        response.stream = twoStepSource(opened);
        return response;
    });
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /events HTTP/1.0\r\n\r\n"));
    auto answer = client.readResponse();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->chunked);
    EXPECT_FALSE(answer->hasHeader("Content-Length"));
    EXPECT_EQ(answer->body, ": connected\n\ndata: {\"n\":1}\n\n");
}

TEST_F(ServerFixture, AStreamWhoseClientHasGoneIsLetGo) {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<StreamLink> link;
    bool letGo = false;
    router.get("/events", [&](Request&) {
        Response response;
        auto first = std::make_shared<bool>(true);
        response.stream = std::make_shared<ScriptedSource>(
            [&, first](StreamStep::Clock::time_point now) {
                if (std::exchange(*first, false)) return sendThen({"first"});  // then only when woken
                // Whether the server sees the client leave or a write finds it gone, the stream ends.
                return sendThen({"more"}, now + std::chrono::milliseconds(1));
            },
            [&](const StreamLink& opened) {
                std::lock_guard lock(mutex);
                link = opened;
                changed.notify_all();
            },
            [&] {
                std::lock_guard lock(mutex);
                letGo = true;
                changed.notify_all();
            });
        return response;
    });
    start();
    {
        auto client = this->client();
        ASSERT_TRUE(client.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(client.readHead().has_value());
        EXPECT_EQ(client.readChunk(), "first");
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return link.has_value(); }));
    link->wake();  // the source has more to send
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return letGo; }));
    lock.unlock();
    EXPECT_TRUE(connectionsEnd());
    link->wake();  // after the end: nothing happens
    link->end();
}

TEST_F(ServerFixture, AStreamThatFailsEndsWithoutTheFinalChunk) {
    router.get("/events", [](Request&) {
        Response response;
        auto steps = std::make_shared<int>(0);
        response.stream = std::make_shared<ScriptedSource>([steps](StreamStep::Clock::time_point now) {
            if ((*steps)++ == 0) return sendThen({"first"}, now);
            throw std::runtime_error("the source broke");
        });
        return response;
    });
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The body is cut off after "first": no final chunk, the connection ends.
    EXPECT_FALSE(client.readResponse().has_value());
    EXPECT_TRUE(connectionsEnd());
}

}  // namespace
}  // namespace auralcrate::http
