// A fixed number of worker threads draining a list of jobs.
#pragma once

#include <cstddef>
#include <functional>

namespace auralcrate::jobs {

// Runs task(0) .. task(count - 1) on min(workers, count) threads that each take
// the next index in order until none is left, and returns when all are done.
// A workers value below 1 counts as 1. When the system refuses further threads
// the pool goes on with the ones it has (with none, the caller's thread does
// the work), so an oversized value can slow a pass but never break it.
// Returns the number of threads that ran the jobs.
std::size_t runOnWorkers(int workers, std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace auralcrate::jobs
