/*
 * Holds the progress of the jobs and tells subscribers when it changes. An update alters its
 * record under that record's lock and sets a pending flag; the dispatcher thread clears the flag,
 * refreshes the library counts and offers a copy of the ingest record to the subscribers' queues.
 * Updates to the enrichment and loudness records send that same ingest copy, so a reader takes it
 * as a notice and fetches those records through the getters. Wake hooks and the count source run
 * outside the locks of the data they report on.
 */
#include "jobs/status_hub.h"

#include <algorithm>

namespace auralcrate::jobs {

StatusQueue::Pop StatusQueue::popFor(std::chrono::milliseconds timeout, ProcessStatus& out) {
    std::unique_lock lock(mutex_);
    // Readers and offerers wait on this one condition variable, for opposite conditions, which is
    // why changes use notify_all: notify_one could wake the wrong side.
    changed_.wait_for(lock, timeout, [&] { return !values_.empty() || closed_; });
    // Values are checked before the closed flag, so a closed queue is emptied before Closed is
    // returned.
    if (!values_.empty()) {
        out = std::move(values_.front());
        values_.pop_front();
        changed_.notify_all();
        return Pop::Value;
    }
    return closed_ ? Pop::Closed : Pop::Timeout;
}

std::optional<ProcessStatus> StatusQueue::tryPop() {
    std::lock_guard lock(mutex_);
    if (values_.empty()) return std::nullopt;
    ProcessStatus value = std::move(values_.front());
    values_.pop_front();
    changed_.notify_all();
    return value;
}

bool StatusQueue::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool StatusQueue::offer(const ProcessStatus& value, std::chrono::milliseconds timeout) {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return values_.size() < kCapacity || closed_; });
        if (closed_ || values_.size() >= kCapacity) return false;
        values_.push_back(value);
        changed_.notify_all();
        // The shared copy keeps the hook alive while it runs unlocked, even if onOffer replaces it
        // meanwhile.
        wake = wake_;
    }
    if (wake) (*wake)();
    return true;
}

// The hook must be callable, as an empty function would throw when run. Storing it and reading the
// state under one lock leaves no gap: a value is either seen here or its offer sees the hook. The
// hook may run more than once for one value.
void StatusQueue::onOffer(std::function<void()> wake) {
    auto hook = std::make_shared<const std::function<void()>>(std::move(wake));
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        wake_ = hook;
        due = closed_ || !values_.empty();
    }
    if (due) (*hook)();
}

void StatusQueue::close() {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        changed_.notify_all();
        wake = wake_;
    }
    if (wake) (*wake)();
}

JobStatusHub::JobStatusHub(std::chrono::milliseconds offerTimeout)
    : offerTimeout_(offerTimeout), dispatcher_([this] { dispatch(); }) {}

// The order matters: the flag stops further offers, closing the queues ends one already waiting,
// and only then can the join return promptly. The hooks run here under subscribersMutex_, so a
// hook must not call subscribe or unsubscribe.
JobStatusHub::~JobStatusHub() {
    {
        std::lock_guard lock(dispatchMutex_);
        stopping_ = true;
    }
    dispatchWake_.notify_all();
    {
        // Wakes a broadcast that is waiting on a full queue.
        std::unique_lock lock(subscribersMutex_);
        for (auto& queue : subscribers_) queue->close();
        subscribers_.clear();
    }
    dispatcher_.join();
}

ProcessStatus JobStatusHub::getStatus() const {
    std::shared_lock lock(processMutex_);
    return process_;
}

EnrichStatus JobStatusHub::getEnrichStatus() const {
    std::shared_lock lock(enrichMutex_);
    return enrich_;
}

NormalizeStatus JobStatusHub::getNormalizeStatus() const {
    std::shared_lock lock(normalizeMutex_);
    return normalize_;
}

// The change runs under the exclusive lock, so it must be short and must not call getStatus or
// updateStatus, which would lock the same mutex again.
void JobStatusHub::updateStatus(const std::function<void(ProcessStatus&)>& change) {
    {
        std::unique_lock lock(processMutex_);
        change(process_);
    }
    requestBroadcast();
}

void JobStatusHub::updateEnrichStatus(const std::function<void(EnrichStatus&)>& change) {
    {
        std::unique_lock lock(enrichMutex_);
        change(enrich_);
    }
    requestBroadcast();
}

void JobStatusHub::updateNormalizeStatus(const std::function<void(NormalizeStatus&)>& change) {
    {
        std::unique_lock lock(normalizeMutex_);
        change(normalize_);
    }
    requestBroadcast();
}

void JobStatusHub::setCountSource(CountSource source) {
    countSource_ = std::move(source);
}

void JobStatusHub::refreshLibraryCounts() {
    if (!countSource_) return;
    // Called without countsMutex_, so a slow read does not hold up getLibraryCounts. A handler and
    // the dispatcher may be in here at once, so the source must allow concurrent calls.
    const std::optional<LibraryCounts> counts = countSource_();
    if (!counts) return;
    std::lock_guard lock(countsMutex_);
    counts_ = *counts;
}

LibraryCounts JobStatusHub::getLibraryCounts() const {
    std::lock_guard lock(countsMutex_);
    return counts_;
}

std::shared_ptr<StatusQueue> JobStatusHub::subscribe() {
    auto queue = std::make_shared<StatusQueue>();
    std::unique_lock lock(subscribersMutex_);
    subscribers_.push_back(queue);
    return queue;
}

void JobStatusHub::unsubscribe(const std::shared_ptr<StatusQueue>& queue) {
    {
        std::unique_lock lock(subscribersMutex_);
        auto it = std::find(subscribers_.begin(), subscribers_.end(), queue);
        if (it == subscribers_.end()) return;
        subscribers_.erase(it);
    }
    queue->close();
}

std::size_t JobStatusHub::subscriberCount() {
    std::shared_lock lock(subscribersMutex_);
    return subscribers_.size();
}

void JobStatusHub::requestBroadcast() {
    {
        std::lock_guard lock(dispatchMutex_);
        // Set under the mutex the dispatcher waits with, so the notice cannot fall between its
        // check of the flag and its sleep.
        broadcastPending_ = true;
    }
    dispatchWake_.notify_one();
}

void JobStatusHub::dispatch() {
    std::unique_lock lock(dispatchMutex_);
    for (;;) {
        const bool woken =
            dispatchWake_.wait_for(lock, kCountsRefresh, [&] { return broadcastPending_ || stopping_; });
        if (stopping_) return;
        // False means a full kCountsRefresh passed with no update and no stop, so only the counts
        // are read again.
        if (!woken) {
            lock.unlock();
            if (subscriberCount() > 0) refreshLibraryCounts();
            lock.lock();
            continue;
        }
        // Cleared before the broadcast, so an update that arrives during it asks for another: five
        // such updates lead to one more broadcast. The mutex is released because broadcastOnce
        // locks it too and jobs need it to request a broadcast.
        broadcastPending_ = false;
        lock.unlock();
        broadcastOnce();
        lock.lock();
    }
}

void JobStatusHub::broadcastOnce() {
    // The frames the broadcast wakes show counts read after the change.
    if (subscriberCount() > 0) refreshLibraryCounts();
    ProcessStatus copy = getStatus();
    std::vector<std::shared_ptr<StatusQueue>> queues;
    {
        std::shared_lock lock(subscribersMutex_);
        // The copied pointers keep a queue alive if it is unsubscribed meanwhile; being closed, it
        // then refuses the offer.
        queues = subscribers_;
    }
    for (const auto& queue : queues) {
        {
            std::lock_guard lock(dispatchMutex_);
            if (stopping_) return;
        }
        queue->offer(copy, offerTimeout_);
    }
}

}  // namespace auralcrate::jobs
