#include "api/stream_share.h"

#include <utility>
#include <vector>

namespace auralcrate::api {

StreamShare::Place::~Place() {
    if (share_) share_->leave(userId_, id_);
}

StreamShare::Place::Place(Place&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)), userId_(std::move(other.userId_)), id_(other.id_) {}

StreamShare::Place StreamShare::enter(const std::string& userId, Ender ender) {
    std::vector<Ender> evicted;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        std::list<Entry>& streams = streams_[userId];
        while (!streams.empty() && streams.size() >= perUser_) {
            evicted.push_back(std::move(streams.front().ender));
            streams.pop_front();
        }
        streams.push_back(Entry{id, std::move(ender)});
    }
    for (const Ender& end : evicted)
        if (end) end();
    return Place(*this, userId, id);
}

std::size_t StreamShare::openCount(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(userId);
    return found == streams_.end() ? 0 : found->second.size();
}

void StreamShare::leave(const std::string& userId, std::uint64_t id) {
    Ender released;  // let go outside the lock
    std::lock_guard lock(mutex_);
    auto found = streams_.find(userId);
    if (found == streams_.end()) return;  // ended for a newer stream
    std::list<Entry>& streams = found->second;
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        if (it->id != id) continue;
        released = std::move(it->ender);
        streams.erase(it);
        break;
    }
    if (streams.empty()) streams_.erase(found);
}

}  // namespace auralcrate::api
