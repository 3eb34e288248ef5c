// The places of the event streams: each user's fair share of the streams of
// one kind (StreamShare) and the streams of the whole process (StreamPlaces).
// Without a share of its own per user, one account could hold every place and
// leave the others without sync.
//
// Past a user's share of a kind the user's oldest stream of that kind is
// ended (a reloaded or abandoned tab is the usual cause). At the process-wide
// cap a new stream is still served: it ends the oldest stream of the user who
// holds the most streams (the new stream's own user when that is the one), so
// a user below their share always gets a place and one user's streams never
// cost another user with fewer a place. A stream opened with a sign-in session
// ends with its right to be seen: when the session is signed out, expires or
// is deleted, when its user is deleted, and, for a kind that needs an
// administrator, when the user no longer is one (endSession at once for
// sign-out; checkRights for the rest, run every few seconds). A session once
// ended never gets a place again, also when its stream opens only after the
// sign-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace auralcrate::api {

// Ends a stream from another thread; it must not wait for the stream.
using StreamEnder = std::function<void()>;

// Who a stream may be shown to.
enum class StreamRight { SignedIn, Administrator };

// What a sign-in session is allowed now, as checkRights asks it.
struct SessionRight {
    std::string userId;
    bool isAdmin = false;
};

class StreamShare;

// Every open stream of the process, of every kind and user.
class StreamPlaces {
public:
    // The stream bounds, one story: kDefaultPlaces streams hold a place at
    // once in the whole process (at the cap a new one ends the oldest stream
    // of whoever holds the most); the HTTP layer's own hard bound
    // (http::ServerOptions::maxStreams, 503 past it) lies kEndingHeadroom
    // above, so a stream ended for a new one may still be finishing while
    // the new one takes its place: 256 + 32 = http::kDefaultMaxStreams.
    static constexpr std::size_t kDefaultPlaces = 256;
    static constexpr std::size_t kEndingHeadroom = 32;

    explicit StreamPlaces(std::size_t cap = kDefaultPlaces) : cap_(cap) {}
    StreamPlaces(const StreamPlaces&) = delete;
    StreamPlaces& operator=(const StreamPlaces&) = delete;

    // Ends every stream opened with the sign-in session (its cookie value);
    // the enders run outside the lock before this returns. The session is
    // remembered as ended: a stream that opens with it later gets no place.
    void endSession(const std::string& sessionId);

    // Asks `lookUp` once for each sign-in session that holds a place (outside
    // the lock, so it may read the database) and ends the streams whose
    // right has gone: nullopt (the session is gone or expired) ends them all,
    // another user ends them all, a user who is not an administrator ends
    // those of administrators' kinds. A look-up that fails must answer
    // `unknown` to keep the streams: a database fault is no lost right.
    using RightLookUp =
        std::function<std::optional<SessionRight>(const std::string& sessionId, bool& unknown)>;
    void checkRights(const RightLookUp& lookUp);

    // Streams that hold a place, of every kind and user.
    std::size_t openCount() const;

private:
    friend class StreamShare;
    struct Entry {
        std::uint64_t id;
        const StreamShare* kind;
        std::string userId;
        std::string sessionId;
        StreamEnder ender;
    };
    // Under mutex_: the entry that must make way for a new stream of `kind`
    // for `userId`, or entries_.end() when there is room.
    std::list<Entry>::iterator makeWayLocked(const StreamShare& kind, std::size_t perUser,
                                             const std::string& userId);
    // Under mutex_: moves the enders of the entries `ends` picks into `ended`.
    template <typename Pick>
    void takeEntriesLocked(Pick ends, std::vector<StreamEnder>& ended);
    void rememberEndedLocked(const std::string& sessionId);

    // Ended sessions remembered at most; past it the oldest is forgotten
    // (checkRights still finds it gone).
    static constexpr std::size_t kEndedSessionsKept = 4096;

    const std::size_t cap_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::list<Entry> entries_;  // oldest first
    std::unordered_set<std::string> endedSessions_;
    std::deque<std::string> endedOrder_;  // oldest first
};

class StreamShare {
public:
    // Open streams of one kind per user at most.
    static constexpr std::size_t kStreamsPerUser = 16;

    using Ender = StreamEnder;

    // Streams of this kind among the process's places.
    explicit StreamShare(StreamPlaces& places, StreamRight right = StreamRight::SignedIn,
                         std::size_t perUser = kStreamsPerUser)
        : places_(&places), right_(right), perUser_(perUser) {}
    StreamShare(const StreamShare&) = delete;
    StreamShare& operator=(const StreamShare&) = delete;

    // A stream's place, given back when it goes.
    class Place {
    public:
        Place(StreamPlaces& places, std::uint64_t id) : places_(&places), id_(id) {}
        // A place refused to an ended session: it holds nothing.
        Place() : places_(nullptr), id_(0) {}
        ~Place();
        Place(Place&& other) noexcept;
        Place& operator=(Place&&) = delete;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        StreamPlaces* places_;
        std::uint64_t id_;
    };

    // Takes a place for a new stream of the user, opened with the sign-in
    // session `sessionId` (empty: none). A stream that must make way (see
    // above) loses its place and its ender runs, outside the lock, before
    // this returns. A session already ended gets no place: `ender` runs at
    // once and the place holds nothing.
    Place enter(const std::string& userId, const std::string& sessionId, Ender ender);
    Place enter(const std::string& userId, Ender ender) { return enter(userId, {}, std::move(ender)); }

    // The user's streams of this kind that hold a place.
    std::size_t openCount(const std::string& userId) const;

    StreamPlaces& places() const { return *places_; }
    StreamRight right() const { return right_; }

private:
    StreamPlaces* places_;
    const StreamRight right_ = StreamRight::SignedIn;
    const std::size_t perUser_;
};

}  // namespace auralcrate::api
