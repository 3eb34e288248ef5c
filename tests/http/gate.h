// A latch a test opens: whatever waits on it holds its thread until then, and
// the test can wait until something does.
#pragma once

#include <condition_variable>
#include <mutex>

namespace auralcrate::http {

class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiters_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Until something waits on the gate.
    void awaitWaiter() { awaitWaiters(1); }
    // Until `count` waits have begun on the gate.
    void awaitWaiters(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiters_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiters_ = 0;
};

}  // namespace auralcrate::http
