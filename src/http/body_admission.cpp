/*
 * Keeps the byte counts of request bodies and ends bodies when a new claim does not fit. A
 * BodyHold forwards its calls by id to the BodyAdmission that opened it, so the admission must
 * outlive its holds. One mutex guards the maps and counters; only the received count is updated
 * without it. A body goes from open through take and give to complete, and close removes it when
 * its hold is destroyed or assigned over. A body that gave way stays in the maps, holding nothing,
 * until that close.
 */
#include "http/body_admission.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace auralcrate::http {
namespace {

// With the default 64 MiB of memory, a share of 0 becomes 16 MiB. A configured share above the
// limit is cut down to the limit.
std::uint64_t shareOf(std::uint64_t share, std::uint64_t limit) {
    if (share == 0) share = std::max<std::uint64_t>(1, limit / kPartyShareDivisor);
    return std::min(share, limit);
}

// The floor of 1 matters for a limit of 1, where the division gives 0.
std::uint64_t signedOutPartOf(std::uint64_t limit) {
    return std::max<std::uint64_t>(1, limit / kSignedOutPartDivisor);
}

std::size_t indexOf(BodyPool pool) {
    return pool == BodyPool::Memory ? 0 : 1;
}

}  // namespace

BodyHold::~BodyHold() {
    if (admission_) admission_->close(id_);
}

// Clearing the source's admission_ keeps its destructor from closing a body that now belongs to
// this hold.
BodyHold::BodyHold(BodyHold&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)),
      id_(other.id_),
      received_(std::exchange(other.received_, nullptr)) {}

BodyHold& BodyHold::operator=(BodyHold&& other) noexcept {
    if (this != &other) {
        if (admission_) admission_->close(id_);
        admission_ = std::exchange(other.admission_, nullptr);
        id_ = other.id_;
        received_ = std::exchange(other.received_, nullptr);
    }
    return *this;
}

bool BodyHold::take(BodyPool pool, std::uint64_t n) {
    return admission_ && admission_->take(id_, pool, n);
}

void BodyHold::give(BodyPool pool, std::uint64_t n) {
    if (admission_) admission_->give(id_, pool, n);
}

void BodyHold::complete() {
    if (admission_) admission_->complete(id_);
}

BodyAdmission::BodyAdmission(BodyLimits limits, Now now) : limits_(limits), now_(std::move(now)) {
    limits_.memoryShare = shareOf(limits_.memoryShare, limits_.memoryLimit);
    limits_.spoolShare = shareOf(limits_.spoolShare, limits_.spoolLimit);
    limit_ = {limits_.memoryLimit, limits_.spoolLimit};
    share_ = {limits_.memoryShare, limits_.spoolShare};
    signedOutLimit_ = {signedOutPartOf(limits_.memoryLimit), signedOutPartOf(limits_.spoolLimit)};
}

BodyHold BodyAdmission::open(const RequestParty& party, GiveWay giveWay) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    // Elements of an unordered_map keep their address when it rehashes, so the pointer stored in
    // the party and the reference to received handed to the hold stay good until close erases the
    // entry.
    Body& body = bodies_[id];
    body.party = party.key;
    body.signedIn = party.signedIn;
    body.giveWay = std::move(giveWay);
    body.opened = now;
    Party& holder = parties_[party.key];
    holder.bodies.insert(id);
    holder.unfinished.emplace(id, &body);
    return BodyHold(*this, id, body.received);
}

std::uint64_t BodyAdmission::held(BodyPool pool) const {
    std::lock_guard lock(mutex_);
    return total_[indexOf(pool)];
}

std::uint64_t BodyAdmission::held(BodyPool pool, const std::string& party) const {
    std::lock_guard lock(mutex_);
    auto it = parties_.find(party);
    return it == parties_.end() ? 0 : it->second.held[indexOf(pool)];
}

std::uint64_t BodyAdmission::heldSignedOut(BodyPool pool) const {
    std::lock_guard lock(mutex_);
    return signedOut_[indexOf(pool)];
}

bool BodyAdmission::take(std::uint64_t id, BodyPool which, std::uint64_t n) {
    const std::size_t pool = indexOf(which);
    std::vector<GiveWay> ended;
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(id);
        // A body that gave way is still found here, but its cleared flag refuses every further
        // take.
        if (it == bodies_.end() || !it->second.unfinished) return false;
        Body& body = it->second;
        Party& party = parties_.at(body.party);
        // Each round ends one other body that holds bytes of this pool, then tests all limits
        // again. The loop stops because every round frees something, until the claim fits or the
        // asking body itself is chosen.
        for (;;) {
            if (party.held[pool] + n <= share_[pool] && total_[pool] + n <= limit_[pool] &&
                (body.signedIn || signedOut_[pool] + n <= signedOutLimit_[pool])) {
                settleLocked(body, party, pool, static_cast<std::int64_t>(n));
                granted = true;
                break;
            }
            const std::uint64_t giver = giverLocked(id, body, pool, n);
            if (giver == id || giver == 0) {
                // This body gives way: its connection answers for it.
                (void)endLocked(id);
                break;
            }
            ended.push_back(endLocked(giver));
        }
    }
    // Run after the mutex is released, so a callback that reaches back into this object does not
    // deadlock. Bodies already ended are told even if the asking one was refused in the end.
    for (const GiveWay& end : ended)
        if (end) end();
    return granted;
}

std::uint64_t BodyAdmission::giverLocked(std::uint64_t asking, const Body& body, std::size_t pool,
                                         std::uint64_t n) {
    const Party& own = parties_.at(body.party);
    // The share is tested first, so a party over its own share pays for it itself. At a 16 MiB
    // share, a party holding 15 MiB and asking for 2 MiB loses its own newest body, however empty
    // the pool is.
    if (own.held[pool] + n > share_[pool]) return newestLocked(own, pool, asking, false);
    if (!body.signedIn && signedOut_[pool] + n > signedOutLimit_[pool]) {
        const std::uint64_t slow = slowerLocked(asking, body, pool, true);
        return slow != 0 ? slow : asking;
    }
    // The pool is short: a slow body gives way, whoever's it is, a first
    // body too; among bodies of like pace, the party holding the most, the
    // asking one first among equals; another party keeps its first body.
    if (const std::uint64_t slow = slowerLocked(asking, body, pool, false); slow != 0) return slow;
    std::uint64_t giver = newestLocked(own, pool, asking, false);
    std::uint64_t most = own.held[pool];
    for (const auto& [name, party] : parties_) {
        // With the asking party at 10 MiB and others at 10, 12 and 14, the one at 14 is chosen in
        // whatever order the map is walked. If it has only its first body to offer, most is not
        // raised and the one at 12 is chosen instead.
        if (&party == &own || party.held[pool] <= most) continue;
        const std::uint64_t candidate = newestLocked(party, pool, 0, true);
        if (candidate == 0) continue;
        giver = candidate;
        most = party.held[pool];
    }
    return giver;
}

std::uint64_t BodyAdmission::newestLocked(const Party& party, std::size_t pool, std::uint64_t asking,
                                          bool sparingFirst) {
    const auto& unfinished = party.unfinished;
    if (unfinished.empty()) return 0;
    // Taken from all bodies, complete ones included. Once a party's oldest body is complete, none
    // of its unfinished ones is spared.
    const std::uint64_t first = *party.bodies.begin();
    for (auto it = unfinished.rbegin(); it != unfinished.rend(); ++it) {
        if (sparingFirst && it->first == first) break;
        // The asking body qualifies even while it holds nothing, since it is the one about to
        // grow; another body without bytes would free nothing.
        if (it->first == asking || it->second->held[pool] > 0) return it->first;
    }
    return 0;
}

std::uint64_t BodyAdmission::slowerLocked(std::uint64_t asking, const Body& body, std::size_t pool,
                                          bool signedOutOnly) const {
    // The clock is read under mutex_ here, so an injected one must not call into this object.
    const auto now = now_();
    const double askingPace = paceOf(body, now);
    std::uint64_t slowest = 0;
    double slowestPace = 0;
    for (const auto& [id, other] : bodies_) {
        if (id == asking || !other.unfinished || other.held[pool] == 0 || (signedOutOnly && other.signedIn))
            continue;
        const double pace = paceOf(other, now);
        if (slowest == 0 || pace < slowestPace) {
            slowest = id;
            slowestPace = pace;
        }
    }
    // Against an asking pace of 1,000,000 bytes a second, a body at 200,000 gives way (800,000 is
    // less), while one at 250,000 does not, because the comparison is strict.
    return slowest != 0 && slowestPace * kSlowerBy < askingPace ? slowest : 0;
}

double BodyAdmission::paceOf(const Body& body, std::chrono::steady_clock::time_point now) const {
    // The floor also avoids dividing by zero: 4096 bytes at age zero count as 4,096,000 bytes a
    // second.
    const auto age = std::max<std::chrono::steady_clock::duration>(now - body.opened, kShortestPaceAge);
    return static_cast<double>(body.received.load(std::memory_order_relaxed)) /
           std::chrono::duration<double>(age).count();
}

// The entry itself must stay, because the hold still points at its received counter. Only close
// may erase it.
BodyAdmission::GiveWay BodyAdmission::endLocked(std::uint64_t id) {
    Body& body = bodies_.at(id);
    Party& party = parties_.at(body.party);
    body.unfinished = false;
    party.unfinished.erase(id);
    for (std::size_t pool = 0; pool < body.held.size(); ++pool)
        settleLocked(body, party, pool, -static_cast<std::int64_t>(body.held[pool]));
    return std::move(body.giveWay);
}

// The counters change together, so the totals stay the sums of what the bodies hold. A change of
// -5 becomes 2^64 - 5, and adding that to 12 wraps round to 7.
void BodyAdmission::settleLocked(Body& body, Party& party, std::size_t pool, std::int64_t change) {
    const auto delta = static_cast<std::uint64_t>(change);  // modular: adds or subtracts
    body.held[pool] += delta;
    party.held[pool] += delta;
    total_[pool] += delta;
    if (!body.signedIn) signedOut_[pool] += delta;
}

void BodyAdmission::give(std::uint64_t id, BodyPool which, std::uint64_t n) {
    const std::size_t pool = indexOf(which);
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(id);
    if (it == bodies_.end()) return;
    Body& body = it->second;
    // Without this bound a late give would wrap the unsigned counters to huge values.
    n = std::min(n, body.held[pool]);  // a body that gave way holds nothing any more
    settleLocked(body, parties_.at(body.party), pool, -static_cast<std::int64_t>(n));
}

void BodyAdmission::complete(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(id);
    if (it == bodies_.end() || !it->second.unfinished) return;
    // The flag hides the body from slowerLocked, and the erase below hides it from newestLocked;
    // both are needed. Its held bytes stay counted.
    it->second.unfinished = false;
    it->second.giveWay = nullptr;
    parties_.at(it->second.party).unfinished.erase(id);
}

void BodyAdmission::close(std::uint64_t id) {
    // Locals are destroyed in reverse order, so being declared before the lock makes this outlive
    // it.
    GiveWay released;  // let go outside the lock
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(id);
    if (it == bodies_.end()) return;
    Body& body = it->second;
    auto partyAt = parties_.find(body.party);
    Party& party = partyAt->second;
    for (std::size_t pool = 0; pool < body.held.size(); ++pool)
        settleLocked(body, party, pool, -static_cast<std::int64_t>(body.held[pool]));
    party.unfinished.erase(id);
    party.bodies.erase(id);
    // Dropping empty parties keeps the map from growing with every address seen. The party
    // reference is dead after this.
    if (party.bodies.empty()) parties_.erase(partyAt);
    released = std::move(body.giveWay);
    bodies_.erase(it);
}

}  // namespace auralcrate::http
