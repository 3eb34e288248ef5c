// The one policy of request bodies: where a body is kept while it arrives
// (memory, or past the spool threshold an unlinked temporary file), how
// much of each the process holds, and who gives way when that runs short.
//
// What is counted is what a body really holds as its bytes arrive (the
// memory it has grown to, the bytes written to its spool file), never the
// length its head announced. Each party (the signed-in user, or the client
// address when signed out: the handler threads' turn key) holds at most its
// share of each pool, and the signed-out parties together hold at most a
// part of each (kSignedOutPartDivisor), so that a crowd of addresses, one
// body each, leaves the rest to the signed-in users.
//
// A body's pace is what it has received against its age (bytes a second
// since it was opened): a trickle that keeps its bytes for minutes is slow,
// a body that is arriving is fast. When bytes do not fit, a body gives way
// (the server answers it 503), in this order:
//   - a party past its share loses its own newest unfinished body (the one
//     asking, when that is its newest);
//   - a signed-out body past the signed-out part: the slowest unfinished
//     signed-out body, when it is kSlowerBy times slower than the one
//     asking, else the one asking;
//   - the pool short: the slowest unfinished body of anyone, first bodies
//     included, when it is kSlowerBy times slower than the one asking; else
//     the party holding the most loses its newest unfinished body, the
//     asking party first among equals, and another party's first body (the
//     oldest it holds) is spared, so among bodies of like pace no newcomer
//     loses its first body to a crowd.
// So slow bodies give way, a crowd's first bodies included, before a body
// that is arriving is refused. A complete body (its handler has it or
// waits for a thread) stays counted until its request is done and never
// gives way; what a body held is given back when it goes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "http/request_party.h"

namespace auralcrate::http {

inline constexpr std::uint64_t kBodyMebibyte = 1024 * 1024;
// Bodies larger than this go to a spool file.
inline constexpr std::uint64_t kDefaultSpoolThreshold = kBodyMebibyte;
// Body bytes in memory and spooled on disk, all parties together; a party's
// shares of the two come to 128 MiB at most.
inline constexpr std::uint64_t kDefaultBodyMemoryLimit = 64 * kBodyMebibyte;
inline constexpr std::uint64_t kDefaultSpoolLimit = 448 * kBodyMebibyte;
// One party holds at most this part of each pool (a share of 0 means this).
inline constexpr std::uint64_t kPartyShareDivisor = 4;
// The signed-out parties together hold at most this part of each pool: half,
// so a crowd of addresses leaves half to the signed-in users, and a
// household's sign-ins still find room beside their own uploads.
inline constexpr std::uint64_t kSignedOutPartDivisor = 2;
// A body gives way as the slow one only to a body at least this many times
// faster: bodies of like pace keep to the shares instead of ending each
// other at every turn.
inline constexpr double kSlowerBy = 4;
// A body's pace is judged over at least this age, so that the bytes that
// came with its head do not make it infinitely fast.
inline constexpr std::chrono::milliseconds kShortestPaceAge{1};

struct BodyLimits {
    std::uint64_t spoolThreshold = kDefaultSpoolThreshold;
    std::uint64_t memoryLimit = kDefaultBodyMemoryLimit;
    std::uint64_t memoryShare = 0;  // 0: a quarter of memoryLimit
    std::uint64_t spoolLimit = kDefaultSpoolLimit;
    std::uint64_t spoolShare = 0;  // 0: a quarter of spoolLimit
};

enum class BodyPool { Memory, Spool };

class BodyAdmission;

// One body's hold on the pools, from its admission until its request is done.
class BodyHold {
public:
    BodyHold() = default;  // holds nothing and can take nothing
    BodyHold(BodyAdmission& admission, std::uint64_t id, std::atomic<std::uint64_t>& received)
        : admission_(&admission), id_(id), received_(&received) {}
    ~BodyHold();  // gives back what the body holds
    BodyHold(BodyHold&& other) noexcept;
    BodyHold& operator=(BodyHold&& other) noexcept;
    BodyHold(const BodyHold&) = delete;
    BodyHold& operator=(const BodyHold&) = delete;

    // n more bytes of the body have come (its pace; nothing is taken).
    void arrived(std::uint64_t n) {
        if (received_) received_->fetch_add(n, std::memory_order_relaxed);
    }
    // Counts n more bytes of the pool for the body, ending other bodies
    // when they must give way for it; false, counting nothing, when this
    // body must give way itself (or already has).
    bool take(BodyPool pool, std::uint64_t n);
    void give(BodyPool pool, std::uint64_t n);
    // The whole body is there: it stays counted but no longer gives way.
    void complete();

private:
    BodyAdmission* admission_ = nullptr;
    std::uint64_t id_ = 0;
    std::atomic<std::uint64_t>* received_ = nullptr;  // the body's, in the admission
};

class BodyAdmission {
public:
    // Ends a body that must give way; called from another thread, outside
    // the policy's lock, and must not wait.
    using GiveWay = std::function<void()>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    explicit BodyAdmission(BodyLimits limits = {}, Now now = std::chrono::steady_clock::now);
    BodyAdmission(const BodyAdmission&) = delete;
    BodyAdmission& operator=(const BodyAdmission&) = delete;

    // A body of `party` begins; it holds nothing until its bytes arrive.
    BodyHold open(const RequestParty& party, GiveWay giveWay);

    // The limits in force, the shares resolved.
    const BodyLimits& limits() const { return limits_; }
    // Bytes held in a pool: by everyone, by one party, by the signed-out parties.
    std::uint64_t held(BodyPool pool) const;
    std::uint64_t held(BodyPool pool, const std::string& party) const;
    std::uint64_t heldSignedOut(BodyPool pool) const;

private:
    friend class BodyHold;
    using Counts = std::array<std::uint64_t, 2>;
    struct Body {
        std::string party;
        bool signedIn = false;
        Counts held{};
        bool unfinished = true;
        GiveWay giveWay;
        std::chrono::steady_clock::time_point opened{};
        std::atomic<std::uint64_t> received{0};  // counted by its hold, without the lock
    };
    struct Party {
        Counts held{};
        std::set<std::uint64_t> bodies;  // every body, complete or not: its first is the oldest
        // Its unfinished bodies by id: oldest first.
        std::map<std::uint64_t, Body*> unfinished;
    };

    bool take(std::uint64_t id, BodyPool pool, std::uint64_t n);
    void give(std::uint64_t id, BodyPool pool, std::uint64_t n);
    void complete(std::uint64_t id);
    void close(std::uint64_t id);
    // Under mutex_: the body that gives way for `asking`'s n bytes of the
    // pool, 0 when none may.
    std::uint64_t giverLocked(std::uint64_t asking, const Body& body, std::size_t pool, std::uint64_t n);
    // Under mutex_: of the unfinished bodies holding bytes of the pool other
    // than `asking` (signed-out ones only, when so asked), the slowest, when
    // it is kSlowerBy times slower than `asking`; 0 when none is.
    std::uint64_t slowerLocked(std::uint64_t asking, const Body& body, std::size_t pool,
                               bool signedOutOnly) const;
    double paceOf(const Body& body, std::chrono::steady_clock::time_point now) const;
    // Under mutex_: of `party`'s unfinished bodies holding bytes of the pool
    // (and `asking`, when it is the party's), the newest; 0 when none.
    std::uint64_t newestLocked(const Party& party, std::size_t pool, std::uint64_t asking, bool sparingFirst);
    // Under mutex_: ends the body: its counts go now (its memory follows as
    // soon as its connection lets it go), its giveWay is returned.
    GiveWay endLocked(std::uint64_t id);
    void settleLocked(Body& body, Party& party, std::size_t pool, std::int64_t change);

    BodyLimits limits_;
    Now now_;
    Counts limit_{};
    Counts share_{};
    Counts signedOutLimit_{};
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    Counts total_{};
    Counts signedOut_{};  // held by the signed-out parties' bodies
    std::unordered_map<std::uint64_t, Body> bodies_;
    std::unordered_map<std::string, Party> parties_;
};

}  // namespace auralcrate::http
