// A fixed set of threads that run tasks which may block, so that the
// threads driving the sockets never do, taken in turns per key. The server
// has two: its handler threads (the handlers, which wait on the database;
// keys are parties) and its stream workers (StreamWorkers, one key: stream
// steps never wait).
//
// Tasks wait in one queue per turn key (the server's key is the signed-in user,
// or the client's address when signed out) and the keys take turns: a free
// thread takes the oldest task of the next key in the ring, so a key's own
// pile waits behind itself and never ahead of another key's single task. A
// key runs at most `share` tasks at once; the other threads stay for
// everyone else. A task that throws is logged; the thread goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace auralcrate::http {

class TurnPool {
public:
    // share 0: a key may use every thread.
    explicit TurnPool(std::size_t threads, std::size_t share = 0);
    ~TurnPool();  // runs what is queued, then joins
    TurnPool(const TurnPool&) = delete;
    TurnPool& operator=(const TurnPool&) = delete;

    void submit(const std::string& key, std::function<void()> task);
    void submit(std::function<void()> task) { submit(std::string(), std::move(task)); }

    std::size_t threads() const { return threads_.size(); }
    // How many tasks of one key run at once at most.
    std::size_t share() const { return share_; }

private:
    struct Lane {
        std::deque<std::function<void()>> tasks;
        std::size_t running = 0;
        bool inRing = false;
    };

    void work();
    // Under mutex_: puts the lane's key in the ring when it may start a task;
    // true when it did.
    bool offerTurnLocked(const std::string& key, Lane& lane);

    std::size_t share_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unordered_map<std::string, Lane> lanes_;  // keys with queued or running tasks
    std::deque<std::string> ring_;                 // keys whose next task may start, in turn
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace auralcrate::http
