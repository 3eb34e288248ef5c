// A fixed set of threads that run request handlers, which may block (on the
// database, on a request body that is still arriving), so that the threads
// driving the sockets never do.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace auralcrate::http {

class HandlerPool {
public:
    explicit HandlerPool(std::size_t threads);
    ~HandlerPool();  // runs what is queued, then joins
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    void submit(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace auralcrate::http
