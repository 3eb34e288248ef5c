// The background tasks that the administration routes start (ingest pass,
// enrichment, loudness analysis, duration repair). A request starts a task and
// is answered at once; the owner waits for every task still running when it is
// destroyed, so nothing a task uses is torn down underneath it.
#pragma once

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "support/log.h"

namespace auralcrate::jobs {

class JobTasks {
public:
    JobTasks() = default;
    ~JobTasks() { waitAll(); }
    JobTasks(const JobTasks&) = delete;
    JobTasks& operator=(const JobTasks&) = delete;

    // Runs `task` on a thread of its own. The task may be move-only (a job's
    // single-run hold travels with it).
    template <typename Task>
    void start(Task task) {
        auto entry = std::make_shared<Running>();
        std::lock_guard lock(mutex_);
        reapFinishedLocked();
        entry->thread = std::thread([task = std::move(task), done = &entry->finished]() mutable {
            try {
                task();
            } catch (const std::exception& e) {
                log::printf("background task failed: {}", e.what());
            }
            done->store(true);
        });
        running_.push_back(std::move(entry));
    }

    // Waits until every task started so far has returned.
    void waitAll();

private:
    struct Running {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    // Joins the tasks that have already returned; caller holds mutex_.
    void reapFinishedLocked();

    std::mutex mutex_;
    std::list<std::shared_ptr<Running>> running_;
};

}  // namespace auralcrate::jobs
