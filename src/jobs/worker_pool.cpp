/*
 * Spreads indexes over threads through one shared atomic counter, so a slow job holds up one
 * worker while the others go on.
 */
#include "jobs/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace auralcrate::jobs {

std::size_t runOnWorkers(int workers, std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return 0;
    // The lower bound comes before the cast, since a negative int would become a huge size_t: with
    // 5 jobs, -3 workers give 1 and 8 give 5.
    std::size_t wanted = std::min(static_cast<std::size_t>(std::max(workers, 1)), count);
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };

    std::vector<std::thread> threads;
    threads.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // out of threads: the ones started drain the rest
        }
    }
    if (threads.empty()) {
        drain();
        return 1;
    }
    for (auto& t : threads) t.join();
    return threads.size();
}

}  // namespace auralcrate::jobs
