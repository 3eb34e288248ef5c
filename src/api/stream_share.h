// Each user's fair share of the event streams of one kind. The HTTP layer
// bounds the streams of the whole process; without a share of its own per
// user, one account could hold every place and leave the others without sync.
//
// Past a user's share the user's oldest stream of that kind is ended (a
// reloaded or abandoned tab is the usual cause), so a new stream always opens
// and one user's streams never cost another user a place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace auralcrate::api {

class StreamShare {
public:
    // Open streams of one kind per user at most.
    static constexpr std::size_t kStreamsPerUser = 16;

    // Ends a stream from another thread; it must not wait for the stream.
    using Ender = std::function<void()>;

    explicit StreamShare(std::size_t perUser = kStreamsPerUser) : perUser_(perUser) {}
    StreamShare(const StreamShare&) = delete;
    StreamShare& operator=(const StreamShare&) = delete;

    // A stream's place in the share, given back when it goes.
    class Place {
    public:
        Place(StreamShare& share, std::string userId, std::uint64_t id)
            : share_(&share), userId_(std::move(userId)), id_(id) {}
        ~Place();
        Place(Place&& other) noexcept;
        Place& operator=(Place&&) = delete;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        StreamShare* share_;
        std::string userId_;
        std::uint64_t id_;
    };

    // Takes a place for a new stream of the user. When the user's share is
    // full, the oldest stream loses its place and its ender runs (outside the
    // share's lock) before this returns.
    Place enter(const std::string& userId, Ender ender);

    // The user's streams that hold a place.
    std::size_t openCount(const std::string& userId) const;

private:
    struct Entry {
        std::uint64_t id;
        Ender ender;
    };
    void leave(const std::string& userId, std::uint64_t id);

    const std::size_t perUser_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    // Oldest first.
    std::unordered_map<std::string, std::list<Entry>> streams_;
};

}  // namespace auralcrate::api
