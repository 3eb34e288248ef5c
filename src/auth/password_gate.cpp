#include "auth/password_gate.h"

#include <algorithm>

#include "support/pool_wait.h"
#include "support/usable_cores.h"

namespace auralcrate::auth {

PasswordGate::PasswordGate(std::size_t places, std::size_t share)
    : places_(std::max<std::size_t>(places, 1)),
      share_(share == 0 ? std::max<std::size_t>(places_ / 2, 1) : std::min(share, places_)) {}

PasswordGate::Place PasswordGate::enter(const std::string& party) {
    std::unique_lock lock(mutex_);
    auto mayEnter = [&] {
        auto it = heldBy_.find(party);
        return held_ < places_ && (it == heldBy_.end() || it->second < share_);
    };
    if (!mayEnter()) {
        // Its thread's turn goes to others while it waits.
        support::PoolWait waiting;
        freed_.wait(lock, mayEnter);
    }
    ++held_;
    ++heldBy_[party];
    return Place(*this, party);
}

void PasswordGate::leave(const std::string& party) {
    {
        std::lock_guard lock(mutex_);
        --held_;
        auto it = heldBy_.find(party);
        if (--it->second == 0) heldBy_.erase(it);
    }
    // Waiters of several parties may be waiting for different things (any
    // place, or a place of their own party's): each looks again.
    freed_.notify_all();
}

PasswordGate& PasswordGate::shared() {
    static PasswordGate gate(std::max<std::size_t>(support::usableCores() / 2, 2));
    return gate;
}

}  // namespace auralcrate::auth
