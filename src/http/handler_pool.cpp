#include "http/handler_pool.h"

namespace auralcrate::http {

HandlerPool::HandlerPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HandlerPool::~HandlerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void HandlerPool::submit(std::function<void()> task) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // A thread that finishes a task looks for the next one itself; only
        // when a thread waits that no earlier task has woken yet is one woken.
        // Waking one per task would cost a system call and a switch to a
        // thread that often finds the queue already empty.
        wake = waiting_ > wakesPending_;
        if (wake) ++wakesPending_;
    }
    if (wake) ready_.notify_one();
}

void HandlerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            while (!stopping_ && tasks_.empty()) {
                ++waiting_;
                ready_.wait(lock);
                --waiting_;
                if (wakesPending_ > 0) --wakesPending_;
            }
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace auralcrate::http
