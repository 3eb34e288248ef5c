/*
 * Keeps one list of open streams, oldest first, under one mutex, and decides which of them end.
 * StreamShare::enter adds an entry after removing those that must make way, and the Place it
 * returns removes the entry when destroyed; endSession and checkRights remove entries whose
 * session no longer allows them. These three move the enders out under the lock and run them after
 * letting go of it, so an ender may cause a Place to be destroyed without a deadlock.
 */
#include "api/stream_share.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace auralcrate::api {
namespace {

void runEnders(const std::vector<StreamEnder>& enders) {
    for (const StreamEnder& end : enders)
        if (end) end();
}

}  // namespace

std::list<StreamPlaces::Entry>::iterator StreamPlaces::makeWayLocked(const StreamShare& kind,
                                                                     std::size_t perUser,
                                                                     const std::string& userId) {
    // The user's own oldest stream of the kind, past the user's share.
    std::size_t ofKind = 0;
    // Entries stand oldest first, so the first match is the oldest. With a share of 16, a user
    // with 15 open streams has room; one with 16 gives up this one.
    auto oldestOfKind = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->kind != &kind || it->userId != userId) continue;
        if (ofKind++ == 0) oldestOfKind = it;
    }
    if (ofKind >= perUser) return oldestOfKind;
    if (entries_.size() < cap_) return entries_.end();

    // At the cap: the oldest stream of whoever holds the most, the new
    // stream's user first among equals, then the user whose stream is oldest.
    std::unordered_map<std::string_view, std::size_t> held;
    // The keys point into the entries' own strings, which works only while the lock keeps the list
    // unchanged.
    for (const Entry& entry : entries_) ++held[entry.userId];
    std::string_view most = userId;
    const auto own = held.find(userId);
    std::size_t mostHeld = own == held.end() ? 0 : own->second;
    for (const Entry& entry : entries_) {
        const std::size_t count = held[entry.userId];
        // Strictly more, so a tie stays with the new stream's user: at 2 against 2 that user's own
        // oldest stream goes, at 1 against 3 the other user's does.
        if (count > mostHeld) {
            most = entry.userId;
            mostHeld = count;
        }
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->userId == most) return it;
    return entries_.begin();  // unreachable while entries_ is full
}

template <typename Pick>
void StreamPlaces::takeEntriesLocked(Pick ends, std::vector<StreamEnder>& ended) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!ends(*it)) {
            ++it;
            continue;
        }
        ended.push_back(std::move(it->ender));
        it = entries_.erase(it);
    }
}

void StreamPlaces::rememberEndedLocked(const std::string& sessionId) {
    // A session ended twice keeps its first place in the queue, so the set and the queue hold the
    // same ids.
    if (!endedSessions_.insert(sessionId).second) return;
    endedOrder_.push_back(sessionId);
    if (endedOrder_.size() > kEndedSessionsKept) {
        endedSessions_.erase(endedOrder_.front());
        endedOrder_.pop_front();
    }
}

void StreamPlaces::endSession(const std::string& sessionId) {
    if (sessionId.empty()) return;
    std::vector<StreamEnder> ended;
    {
        std::lock_guard lock(mutex_);
        // Marking and removing share one lock, so a concurrent enter either finds the mark or has
        // its entry taken here.
        rememberEndedLocked(sessionId);
        takeEntriesLocked([&](const Entry& entry) { return entry.sessionId == sessionId; }, ended);
    }
    runEnders(ended);
}

void StreamPlaces::checkRights(const RightLookUp& lookUp) {
    struct Holder {
        std::string sessionId;
        std::string userId;
    };
    std::vector<Holder> holders;
    {
        std::lock_guard lock(mutex_);
        std::unordered_map<std::string_view, bool> seen;
        for (const Entry& entry : entries_) {
            if (entry.sessionId.empty() || !seen.emplace(entry.sessionId, true).second) continue;
            holders.push_back({entry.sessionId, entry.userId});
        }
    }
    // The look-ups work from copies, without the lock, so streams may come and go meanwhile; the
    // removals below search the list afresh.
    for (const Holder& holder : holders) {
        bool unknown = false;
        const std::optional<SessionRight> right = lookUp(holder.sessionId, unknown);
        if (unknown) continue;
        if (!right || right->userId != holder.userId) {
            endSession(holder.sessionId);
            continue;
        }
        if (right->isAdmin) continue;
        // The session itself is still valid, so it is not marked as ended and its streams of other
        // kinds stay open.
        std::vector<StreamEnder> ended;
        {
            std::lock_guard lock(mutex_);
            takeEntriesLocked(
                [&](const Entry& entry) {
                    return entry.sessionId == holder.sessionId &&
                           entry.kind->right() == StreamRight::Administrator;
                },
                ended);
        }
        runEnders(ended);
    }
}

std::size_t StreamPlaces::openCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

StreamShare::Place::~Place() {
    if (!places_) return;
    StreamEnder released;  // let go outside the lock
    std::lock_guard lock(places_->mutex_);
    // Finding no match is normal: the entry is already gone when the stream made way or lost its
    // right. Each entry has its own id, so another stream's entry is not hit.
    for (auto it = places_->entries_.begin(); it != places_->entries_.end(); ++it) {
        if (it->id != id_) continue;
        released = std::move(it->ender);
        places_->entries_.erase(it);
        break;
    }
}

StreamShare::Place::Place(Place&& other) noexcept
    : places_(std::exchange(other.places_, nullptr)), id_(other.id_) {}

StreamShare::Place StreamShare::enter(const std::string& userId, const std::string& sessionId, Ender ender) {
    std::vector<StreamEnder> ended;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(places_->mutex_);
        if (!sessionId.empty() && places_->endedSessions_.count(sessionId) != 0) {
            // Its sign-out came between its check and its opening.
            ended.push_back(std::move(ender));
        } else {
            for (;;) {
                auto way = places_->makeWayLocked(*this, perUser_, userId);
                if (way == places_->entries_.end()) break;
                ended.push_back(std::move(way->ender));
                places_->entries_.erase(way);
            }
            id = places_->nextId_++;
            // Appending keeps the list oldest first. The entry holds this share's address, which
            // checkRights later follows, so the share must outlive its entries.
            places_->entries_.push_back(StreamPlaces::Entry{id, this, userId, sessionId, std::move(ender)});
        }
    }
    runEnders(ended);
    // Numbering starts at 1, so 0 means that the session had already ended.
    if (id == 0) return Place();
    return Place(*places_, id);
}

std::size_t StreamShare::openCount(const std::string& userId) const {
    std::lock_guard lock(places_->mutex_);
    std::size_t count = 0;
    for (const StreamPlaces::Entry& entry : places_->entries_)
        if (entry.kind == this && entry.userId == userId) ++count;
    return count;
}

}  // namespace auralcrate::api
