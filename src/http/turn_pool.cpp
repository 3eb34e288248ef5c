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

}  // namespace

TurnPool::TurnPool(std::size_t threads, std::size_t share) {
    if (threads == 0) threads = 1;
    share_ = share == 0 || share > threads ? threads : share;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TurnPool::~TurnPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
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

void TurnPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !ring_.empty(); });
        if (ring_.empty()) {
            // Stopping: what is still queued waits only for a running task of
            // its key, which offers it again when it ends.
            if (lanes_.empty()) return;
            ready_.wait(lock, [this] { return !ring_.empty() || lanes_.empty(); });
            if (ring_.empty()) return;
        }
        std::string key = std::move(ring_.front());
        ring_.pop_front();
        auto it = lanes_.find(key);
        Lane& lane = it->second;
        lane.inRing = false;
        std::function<void()> task = std::move(lane.tasks.front());
        lane.tasks.pop_front();
        ++lane.running;
        // The key's next task goes to the back of the ring: after every other key's.
        offerTurnLocked(it->first, lane);
        if (!ring_.empty()) ready_.notify_one();
        lock.unlock();
        {
            // Pools below the handler (the database's readers) share by it.
            support::PartyScope party(key);
            runGuarded(task);
            task = nullptr;  // what it holds goes before the lock is taken again
        }
        lock.lock();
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
