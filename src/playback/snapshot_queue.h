// The hand-over between the hub and one open playback stream. It holds at most
// one snapshot: the latest. Every snapshot carries the whole session, so an
// offer replaces one the stream has not taken yet (frames coalesce) and a
// stream whose client reads slowly or not at all holds one snapshot, however
// many changes follow. The hub offers under its lock and never waits here.
// The stream driven by the server takes without waiting and is woken by the
// queue's hook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "playback/snapshot.h"

namespace auralcrate::playback {

class SnapshotQueue {
public:
    enum class Take { Snapshot, Empty, Closed };

    // Never waits: replaces a snapshot still waiting, which is handed back in
    // `replaced` so the caller can let it go outside its own lock; false once
    // closed.
    bool offer(Snapshot snapshot, Snapshot& replaced);
    // Never waits: hands out the waiting snapshot, if any. A snapshot offered
    // before the close is still handed out.
    Take tryTake(Snapshot& out);
    // Runs `wake` after every accepted offer and on the close, outside the
    // queue's lock but under the offering hub's: it must not wait. Runs at
    // once when a snapshot already waits or the queue is closed, so nothing
    // offered before the hook was set is missed.
    void onOffer(std::function<void()> wake);
    // Lets go of the waiting snapshot when it is this very one: a stream
    // that registers its device after subscribing is offered the snapshot it
    // already sends as its first frame.
    void dropIfWaiting(const Snapshot& snapshot);
    // Runs the hook; nothing is accepted afterwards. Any thread may call it.
    void close();

    // 1 while a snapshot waits, else 0.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    Snapshot waiting_;
    bool closed_ = false;
    std::shared_ptr<const std::function<void()>> wake_;
};

}  // namespace auralcrate::playback
