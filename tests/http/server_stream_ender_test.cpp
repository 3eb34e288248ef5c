// A stream can be ended from another thread even while its write waits for a
// client that reads nothing: the write is abandoned and the source let go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>

#include "scripted_source.h"
#include "server_fixture.h"

namespace auralcrate::http {
namespace {

using namespace std::chrono_literals;

// Connects and sends the request, then never reads.
int silentClient(std::uint16_t port, const std::string& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

class StreamEnderTest : public ServerFixture {
protected:
    void SetUp() override {
        router.get("/flood", [this](Request&) {
            Response response;
            const StreamText piece = streamText(std::string(256 * 1024, 'f'));
            // A step per piece the client took, the next one at once.
            response.stream = std::make_shared<ScriptedSource>(
                [this, piece](StreamStep::Clock::time_point now) {
                    ++written_;
                    StreamStep step;
                    step.send = {piece};
                    step.stepAgainAt = now;
                    return step;
                },
                [this](const StreamLink& link) { ender_.set_value(link.end); }, [this] { ended_ = true; });
            return response;
        });
        start();
    }

    std::promise<std::function<void()>> ender_;
    std::atomic<int> written_{0};
    std::atomic<bool> ended_{false};
};

TEST_F(StreamEnderTest, EndsAStreamBlockedOnAClientThatDoesNotRead) {
    const int fd = silentClient(port_, "/flood");
    ASSERT_GE(fd, 0);
    auto end = ender_.get_future();
    ASSERT_EQ(end.wait_for(5s), std::future_status::ready);
    const std::function<void()> endStream = end.get();
    // Let the socket buffers fill, so the write waits for the client.
    for (int last = -1; last != written_.load(); std::this_thread::sleep_for(100ms)) last = written_.load();
    EXPECT_FALSE(ended_.load());
    endStream();
    EXPECT_TRUE(connectionsEnd());
    EXPECT_TRUE(ended_.load());
    endStream();  // after the end: nothing happens
    ::close(fd);
}

}  // namespace
}  // namespace auralcrate::http
