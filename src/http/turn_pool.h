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
//
// A task that waits for another shared pool (a database reader, a
// password-check place: support::PoolWait) lends its thread's turn: while it
// waits, another thread takes the next turn, so requests that need no such
// place go straight through. At most `threads` tasks run at once besides the
// waiting ones, and at most `lent` threads are started for waits; the threads
// lent go again once the waits end. A waiting task still counts against its
// key's share, so one key cannot pile waits up either.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/pool_wait.h"

namespace auralcrate::http {

// Threads started at most for tasks that wait for another pool: beyond
// them, a wait holds its thread as any task does.
inline constexpr std::size_t kDefaultLentThreads = 256;

class TurnPool : private support::PoolWaitListener {
public:
    // share 0: a key may use every thread.
    explicit TurnPool(std::size_t threads, std::size_t share = 0, std::size_t lent = kDefaultLentThreads);
    ~TurnPool();  // runs what is queued, then joins
    TurnPool(const TurnPool&) = delete;
    TurnPool& operator=(const TurnPool&) = delete;

    void submit(const std::string& key, std::function<void()> task);
    void submit(std::function<void()> task) { submit(std::string(), std::move(task)); }

    // How many tasks run at once at most, besides those waiting for a pool.
    std::size_t threads() const { return base_; }
    // How many tasks of one key run at once at most.
    std::size_t share() const { return share_; }

private:
    struct Lane {
        std::deque<std::function<void()>> tasks;
        std::size_t running = 0;
        bool inRing = false;
    };

    using ThreadList = std::list<std::thread>;

    void work(ThreadList::iterator self);
    // Under mutex_: puts the lane's key in the ring when it may start a task;
    // true when it did.
    bool offerTurnLocked(const std::string& key, Lane& lane);
    // Under mutex_: a turn waits and fewer than base_ tasks run besides the
    // waiting ones.
    bool mayStartLocked() const { return !ring_.empty() && running_ - waiting_ < base_; }
    void startThreadLocked();
    // Under mutex_: the calling thread leaves; the destructor or the next
    // thread started joins it.
    void retireLocked(ThreadList::iterator self);

    void waitBegins() override;
    void waitEnds() override;

    std::size_t base_;
    std::size_t lent_;
    std::size_t share_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unordered_map<std::string, Lane> lanes_;  // keys with queued or running tasks
    std::deque<std::string> ring_;                 // keys whose next task may start, in turn
    bool stopping_ = false;
    std::size_t running_ = 0;  // tasks started and not yet done, waiting ones included
    std::size_t waiting_ = 0;  // of those, the ones waiting for another pool
    ThreadList threads_;       // every thread alive
    std::vector<std::thread> retired_;
    std::condition_variable allGone_;
};

}  // namespace auralcrate::http
