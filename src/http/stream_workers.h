// The threads that open, step and let go of event-stream sources: threads
// of their own, never a handler thread nor an I/O thread, so no handler or
// request body can take them; and since a step reads nothing from the
// database and takes a lock only briefly, no statement holds a stream up
// either. Every stream is one party here: steps are short, so they need no
// turns, only a thread that no one else holds.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "http/turn_pool.h"

namespace auralcrate::http {

class StreamWorkers {
public:
    explicit StreamWorkers(std::size_t threads) : threads_(threads) {}

    void submit(std::function<void()> step) { threads_.submit(std::move(step)); }

private:
    TurnPool threads_;
};

}  // namespace auralcrate::http
