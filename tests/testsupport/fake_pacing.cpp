/*
 * Builds clock and sleep callables over one mutex-guarded state, so a requested sleep returns at
 * once with success after its length is logged. The callables capture this object by pointer, so
 * it must outlive them.
 */
#include "testsupport/fake_pacing.h"

namespace auralcrate::testsupport {

net::PacingTime FakePacing::time() {
    return net::PacingTime{
        [this] {
            std::lock_guard lock(mutex_);
            return now_;
        },
        [this](std::chrono::nanoseconds length, const net::TimeBudget&) -> Status {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(length);
            now_ += length;
            return {};
        },
    };
}

// Leaves now_ alone: these waits show in sleeps() but don't move time()'s clock.
net::Sleeper FakePacing::sleeper() {
    return [this](std::chrono::nanoseconds length, const net::TimeBudget&) -> Status {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(length);
        return {};
    };
}

void FakePacing::advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
}

std::vector<std::chrono::nanoseconds> FakePacing::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace auralcrate::testsupport
