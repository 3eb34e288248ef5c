// A single-run flag for a background job: at most one run holds it at a time.
//
// The admin routes take the hold before they start the job's task, so a second
// request is refused at once with the job's own text; the job then runs on that
// hold. Started without a hold, the job takes one itself, so a second run is
// refused also when nothing took it in advance.
#pragma once

#include <atomic>
#include <optional>

namespace auralcrate::jobs {

class SingleRunGuard {
public:
    // Proof of a taken flag; releases it when destroyed. Move-only, so exactly
    // one owner releases it, on every way out of the run.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : guard_(other.guard_) { other.guard_ = nullptr; }
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                guard_ = other.guard_;
                other.guard_ = nullptr;
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        // Whether this hold is the one taken from that guard.
        bool holds(const SingleRunGuard& guard) const { return guard_ == &guard; }

    private:
        friend class SingleRunGuard;
        explicit Hold(SingleRunGuard* guard) : guard_(guard) {}
        void release() {
            if (guard_) guard_->running_.store(false);
            guard_ = nullptr;
        }
        SingleRunGuard* guard_;
    };

    SingleRunGuard() = default;
    SingleRunGuard(const SingleRunGuard&) = delete;
    SingleRunGuard& operator=(const SingleRunGuard&) = delete;

    // Switches the flag from free to held; none when a run already holds it.
    std::optional<Hold> tryAcquire() {
        bool expected = false;
        if (!running_.compare_exchange_strong(expected, true)) return std::nullopt;
        return Hold(this);
    }

    bool running() const { return running_.load(); }

private:
    std::atomic<bool> running_{false};
};

// The single-run flags of the process's jobs, created once at start-up and
// shared by the routes that start the jobs and the jobs themselves.
struct JobGuards {
    SingleRunGuard ingest;
    SingleRunGuard enrich;
    SingleRunGuard normalize;
};

}  // namespace auralcrate::jobs
