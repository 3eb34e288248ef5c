#include "http/turn_pool.h"

#include <exception>

#include "support/log.h"
#include "support/party.h"

namespace auralcrate::http {
namespace {

void runGuarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        log::printf("turn pool: task failed: {}", e.what());
    } catch (...) {
        log::printf("turn pool: task failed: unknown error");
    }
}

void joinAll(std::vector<std::thread>& threads) {
    for (auto& thread : threads) thread.join();
    threads.clear();
}

}  // namespace

TurnPool::TurnPool(std::size_t threads, std::size_t share, std::size_t lent)
    : base_(threads == 0 ? 1 : threads), lent_(lent) {
    share_ = share == 0 || share > base_ ? base_ : share;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < base_; ++i) startThreadLocked();
}

TurnPool::~TurnPool() {
    std::vector<std::thread> gone;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        ready_.notify_all();
        allGone_.wait(lock, [this] { return threads_.empty(); });
        gone = std::move(retired_);
    }
    joinAll(gone);
}

void TurnPool::submit(const std::string& key, std::function<void()> task) {
    bool offered;
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = lanes_.try_emplace(key);
        it->second.tasks.push_back(std::move(task));
        offered = offerTurnLocked(it->first, it->second);
    }
    // A task behind others of its key, or past its key's share, waits for
    // them: no thread is woken for it.
    if (offered) ready_.notify_one();
}

bool TurnPool::offerTurnLocked(const std::string& key, Lane& lane) {
    if (lane.inRing || lane.tasks.empty() || lane.running >= share_) return false;
    lane.inRing = true;
    ring_.push_back(key);
    return true;
}

void TurnPool::startThreadLocked() {
    auto self = threads_.emplace(threads_.end());
    // The thread takes the lock first thing, so it finds itself in place.
    *self = std::thread([this, self] { work(self); });
}

void TurnPool::retireLocked(ThreadList::iterator self) {
    retired_.push_back(std::move(*self));
    threads_.erase(self);
    if (threads_.empty()) allGone_.notify_all();
}

void TurnPool::waitBegins() {
    std::vector<std::thread> gone;
    {
        std::lock_guard lock(mutex_);
        ++waiting_;
        if (threads_.size() - waiting_ < base_ && threads_.size() < base_ + lent_ && !stopping_) {
            gone = std::move(retired_);
            startThreadLocked();
        } else if (mayStartLocked()) {
            ready_.notify_one();
        }
    }
    joinAll(gone);
}

void TurnPool::waitEnds() {
    std::lock_guard lock(mutex_);
    --waiting_;
    // A thread lent for the wait is left over now: the idle one goes.
    if (threads_.size() - waiting_ > base_) ready_.notify_one();
}

void TurnPool::work(ThreadList::iterator self) {
    support::PoolWaitListenerScope listening(*this);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!mayStartLocked()) {
            // More threads than the turns need, now that a wait has ended.
            if (threads_.size() - waiting_ > base_) return retireLocked(self);
            // Stopping: what is still queued waits only for a running task of
            // its key, which offers it again when it ends.
            if (stopping_ && lanes_.empty()) return retireLocked(self);
            ready_.wait(lock);
            continue;
        }
        std::string key = std::move(ring_.front());
        ring_.pop_front();
        auto it = lanes_.find(key);
        Lane& lane = it->second;
        lane.inRing = false;
        std::function<void()> task = std::move(lane.tasks.front());
        lane.tasks.pop_front();
        ++lane.running;
        ++running_;
        // The key's next task goes to the back of the ring: after every other key's.
        offerTurnLocked(it->first, lane);
        if (mayStartLocked()) ready_.notify_one();
        lock.unlock();
        {
            // Pools below the handler (the database's readers) share by it.
            support::PartyScope party(key);
            runGuarded(task);
            task = nullptr;  // what it holds goes before the lock is taken again
        }
        lock.lock();
        --running_;
        it = lanes_.find(key);
        --it->second.running;
        // This thread takes the next turn itself; it wakes another one only
        // when more than one turn waits (above).
        if (it->second.running == 0 && it->second.tasks.empty()) {
            lanes_.erase(it);
            if (lanes_.empty()) ready_.notify_all();
        } else {
            offerTurnLocked(it->first, it->second);
        }
    }
}

}  // namespace auralcrate::http
