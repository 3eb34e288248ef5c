// Drives an event source the way the server does, for the tests of sources:
// opens it and steps it on a thread of its own, writes each step's texts to a
// client (whose write may block, like a client that reads nothing: the source
// is not stepped meanwhile), then waits for a wake or the time the source
// named. The link's end, a client seen leaving and a failed write make the
// driver let the source go, as the server does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "http/event_source.h"

namespace auralcrate::api::fixtures {

// The other end of a driven stream.
class StreamClient {
public:
    virtual ~StreamClient() = default;
    // Takes one chunk; false once the client has gone. `text` is the source's
    // own (shared) text.
    virtual bool write(const std::string& text) = 0;
    // The stream was ended: a write that blocks, and every later one, fail.
    // Runs under the driver's lock: it must not call seenLeaving().
    virtual void interrupt() {}

protected:
    // The server sees the client leave (it closed or reset the connection):
    // the stream ends at once, without a write.
    void seenLeaving() {
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex_);
            gone_ = true;
            hook = goneHook_;
        }
        if (hook) hook();
    }

private:
    friend class SourceDriver;
    void whenGone(std::function<void()> hook) {
        {
            std::lock_guard lock(hookMutex_);
            if (!gone_) {
                goneHook_ = std::move(hook);
                return;
            }
        }
        hook();
    }

    std::mutex hookMutex_;
    std::function<void()> goneHook_;
    bool gone_ = false;
};

class SourceDriver {
public:
    SourceDriver(std::shared_ptr<http::EventSource> source, StreamClient& client)
        : state_(std::make_shared<State>()) {
        state_->client = &client;
        client.whenGone([state = state_] { state->stop(false); });
        thread_ = std::thread([this, source = std::move(source)]() mutable { run(std::move(source)); });
    }
    // Ends the stream, as when the connection closes, and waits for the end.
    ~SourceDriver() {
        state_->stop(true);
        join();
    }
    SourceDriver(const SourceDriver&) = delete;
    SourceDriver& operator=(const SourceDriver&) = delete;

    // Waits until the stream is over and its source let go.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool over() const {
        std::lock_guard lock(state_->mutex);
        return state_->over;
    }
    // The source ended the stream itself (the final chunk), rather than being cut off.
    bool finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

private:
    // Shared with the link, which may be called after the driver has gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        StreamClient* client = nullptr;  // null once the stream is over
        bool woken = false;
        bool ended = false;
        bool over = false;
        bool finished = false;

        void wake() {
            std::lock_guard lock(mutex);
            woken = true;
            changed.notify_all();
        }
        void stop(bool interruptClient) {
            std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
            if (interruptClient && client) client->interrupt();
        }
    };

    void run(std::shared_ptr<http::EventSource> source) {
        State& state = *state_;
        StreamClient& client = *state.client;
        const http::StreamLink link{.wake = [state = state_] { state->wake(); },
                                    .end = [state = state_] { state->stop(true); }};
        bool finished = false;
        try {
            source->open(link);
            for (;;) {
                {
                    std::lock_guard lock(state.mutex);
                    if (state.ended) break;
                    state.woken = false;
                }
                http::StreamStep step = source->next(std::chrono::steady_clock::now());
                bool gone = false;
                for (const auto& text : step.send) {
                    if (text->empty()) continue;
                    if (!client.write(*text)) {
                        gone = true;
                        break;
                    }
                }
                if (gone) break;
                if (step.end) {
                    finished = true;
                    break;
                }
                std::unique_lock lock(state.mutex);
                const auto due = [&] { return state.woken || state.ended; };
                if (step.stepAgainAt == http::StreamStep::Clock::time_point::max()) {
                    state.changed.wait(lock, due);
                } else {
                    state.changed.wait_until(lock, step.stepAgainAt, due);
                }
            }
        } catch (const std::exception&) {
            // A failed step ends the stream, cut off.
        }
        source.reset();  // gives back what the source holds, on every way out
        std::lock_guard lock(state.mutex);
        state.client = nullptr;
        state.over = true;
        state.finished = finished;
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace auralcrate::api::fixtures
