#include "support/pool_wait.h"

#include <utility>

namespace auralcrate::support {
namespace {

thread_local PoolWaitListener* threadListener = nullptr;

}  // namespace

PoolWaitListenerScope::PoolWaitListenerScope(PoolWaitListener& listener)
    : previous_(std::exchange(threadListener, &listener)) {}

PoolWaitListenerScope::~PoolWaitListenerScope() {
    threadListener = previous_;
}

PoolWait::PoolWait() : listener_(std::exchange(threadListener, nullptr)) {
    // A wait inside a wait (none of ours nest) is the outer one's.
    if (listener_) listener_->waitBegins();
}

PoolWait::~PoolWait() {
    if (!listener_) return;
    listener_->waitEnds();
    threadListener = listener_;
}

}  // namespace auralcrate::support
