#include "db/reader_pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "support/party.h"
#include "support/pool_wait.h"

namespace auralcrate::db {

Reader::~Reader() {
    // The kept statements go first: an open one would make the close fail.
    while (kept.dropOldest()) {
    }
    sqlite3_close(handle);
}

ReaderLease::ReaderLease(ReaderLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), reader_(std::exchange(other.reader_, nullptr)) {}

ReaderLease::~ReaderLease() {
    if (pool_ != nullptr && reader_ != nullptr) pool_->giveBack(reader_);
}

void ReaderPool::add(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(mutex_);
    if (!reader->forLookups) ++sharedReaders_;
    idle_.push_back(reader.get());
    readers_.push_back(std::move(reader));
}

std::size_t ReaderPool::shareLocked() const {
    return std::max<std::size_t>(1, sharedReaders_ / 2);
}

bool ReaderPool::longAllowedLocked(const Waiter& waiter) {
    if (waiter.kind != ReadKind::Long) return true;
    if (longPaused_ || longsOut_ >= kLongStatementReaders) return false;
    auto held = holdings_.find(waiter.party);
    return held == holdings_.end() || held->second.longs == 0;
}

Reader* ReaderPool::idleReaderLocked(const Waiter& waiter) {
    if (!longAllowedLocked(waiter)) return nullptr;
    Reader* shared = nullptr;
    for (Reader* reader : idle_) {
        if (reader->forLookups) {
            if (waiter.kind == ReadKind::Lookup) return reader;
        } else if (shared == nullptr) {
            shared = reader;
        }
    }
    return shared;
}

bool ReaderPool::servesBeforeLocked(const Waiter& a, const Waiter& b) {
    auto heldBy = [&](const Waiter& w) {
        auto it = holdings_.find(w.party);
        return it == holdings_.end() ? std::size_t{0} : it->second.all;
    };
    const std::size_t heldA = heldBy(a);
    const std::size_t heldB = heldBy(b);
    const bool fullA = heldA >= shareLocked();
    const bool fullB = heldB >= shareLocked();
    if (fullA != fullB) return !fullA;
    if (heldA != heldB) return heldA < heldB;
    return a.ticket < b.ticket;
}

Reader* ReaderPool::grantableLocked(const Waiter& waiter) {
    Reader* reader = idleReaderLocked(waiter);
    if (reader == nullptr) return nullptr;
    for (const Waiter* other : waiting_) {
        if (other == &waiter || !servesBeforeLocked(*other, waiter)) continue;
        // Only a waiter that could take this very reader comes first.
        if (idleReaderLocked(*other) == reader) return nullptr;
    }
    return reader;
}

Result<ReaderLease> ReaderPool::lease(ReadKind kind) {
    const auto deadline = std::chrono::steady_clock::now() + options_.leaseDeadline;
    std::unique_lock lock(mutex_);
    const Waiter me{support::currentParty(), kind, nextTicket_++};
    waiting_.push_back(&me);
    Reader* reader = nullptr;
    // Set once this lease has to wait: its thread's turn goes to others meanwhile.
    std::optional<support::PoolWait> waiting;
    for (;;) {
        reader = grantableLocked(me);
        if (reader != nullptr) break;
        if (!waiting) waiting.emplace();
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            reader = grantableLocked(me);
            if (reader == nullptr) break;
        }
    }
    waiting_.remove(&me);
    if (reader == nullptr) {
        // Those this one kept back go now.
        lock.unlock();
        changed_.notify_all();
        return unavailable("the database is busy: no reader was free in time");
    }
    idle_.erase(std::find(idle_.begin(), idle_.end(), reader));
    Holding& held = holdings_[me.party];
    ++held.all;
    const bool isLong = kind == ReadKind::Long;
    if (isLong) {
        ++held.longs;
        ++longsOut_;
    }
    lent_[reader] = Lent{me.party, isLong};
    const bool more = !idle_.empty() && !waiting_.empty();
    lock.unlock();
    // Another waiter may take another idle reader.
    if (more) changed_.notify_all();
    return ReaderLease(*this, *reader);
}

void ReaderPool::giveBack(Reader* reader) {
    bool anyoneWaits;
    {
        std::lock_guard lock(mutex_);
        auto lent = lent_.find(reader);
        auto held = holdings_.find(lent->second.party);
        --held->second.all;
        if (lent->second.isLong) {
            --held->second.longs;
            --longsOut_;
        }
        if (held->second.all == 0) holdings_.erase(held);
        lent_.erase(lent);
        idle_.push_back(reader);
        anyoneWaits = !waiting_.empty() || longPaused_;
    }
    // Most reads find a reader at once: nobody to wake.
    if (anyoneWaits) changed_.notify_all();
}

bool ReaderPool::pauseLongStatements(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    longPaused_ = true;
    return changed_.wait_until(lock, until, [&] { return longsOut_ == 0; });
}

void ReaderPool::resumeLongStatements() {
    {
        std::lock_guard lock(mutex_);
        longPaused_ = false;
    }
    changed_.notify_all();
}

bool ReaderPool::forWriter(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return writerTexts_.find(sql) != writerTexts_.end();
}

void ReaderPool::rememberForWriter(std::string_view sql) {
    std::lock_guard lock(mutex_);
    if (writerTexts_.size() < kMaxKeptStatements) writerTexts_.emplace(sql);
}

}  // namespace auralcrate::db
