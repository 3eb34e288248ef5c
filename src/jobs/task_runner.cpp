/*
 * Joins task threads: waitAll takes the whole list and blocks without holding mutex_, while start
 * reaps those whose finished flag is set, so that join is short.
 */
#include "jobs/task_runner.h"

namespace auralcrate::jobs {

void JobTasks::waitAll() {
    std::list<std::shared_ptr<Running>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(running_);
    }
    for (auto& entry : all) {
        if (entry->thread.joinable()) entry->thread.join();
    }
}

void JobTasks::reapFinishedLocked() {
    for (auto it = running_.begin(); it != running_.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace auralcrate::jobs
