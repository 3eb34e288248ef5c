// An event stream as the server drives it: a source the server asks for what
// to send, instead of a callback that holds a thread while it waits. The
// server steps a source on a stream worker when the stream opens, when the
// source wakes it, when the time the source named has come, and after each
// write the client has taken; between steps the stream holds no thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace auralcrate::http {

// One chunk of a stream: an immutable text that the server holds while the
// client reads it, shared by every stream that sends it (never copied per stream).
using StreamText = std::shared_ptr<const std::string>;

// Ways to reach a stream from other threads, handed to its source when it
// opens. Both never wait and may be called at any time, also after the
// stream has ended (they then do nothing).
struct StreamLink {
    // Asks the server to step the source again soon: an event has arrived.
    std::function<void()> wake;
    // Ends the stream at once, also while a write to a client that reads
    // nothing is pending: the source is not stepped again and is let go.
    std::function<void()> end;
};

// What a step asks of the server.
struct StreamStep {
    using Clock = std::chrono::steady_clock;

    // Written in order, one chunk each (an empty text sends nothing); the
    // server steps the source again only once the client has taken them.
    std::vector<StreamText> send;
    // When to step again if no wake comes first; the maximum: only when woken.
    Clock::time_point stepAgainAt = Clock::time_point::max();
    // The stream is over: after `send`, the body is ended properly.
    bool end = false;
};

// A stream's source. The server calls open() once, then next() again and
// again, never two at once, always on a stream worker (never on the threads
// that drive the sockets, never on a handler thread). A step may take a
// lock briefly; it reads nothing from the database (a statement would hold
// a worker, and with it other streams, up: what a stream shows comes from
// memory, the status stream's counts from the job hub), and it never waits
// for an event or for the client. A step that throws
// ends the stream without the final chunk (the client sees a cut-off body).
// The server lets the source go (on a stream worker too) on every way the
// stream ends; what the source holds (a subscription, a place) is given back
// in its destructor. A source does nothing before open(): one the server
// refuses (HEAD, past its bound) is let go unopened.
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual void open(const StreamLink& link) = 0;
    // `now` is when the step began.
    virtual StreamStep next(StreamStep::Clock::time_point now) = 0;
};

// A text of the source's own, for chunks built once (comments, pings).
inline StreamText streamText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace auralcrate::http
