// Giving freed memory back to the system. glibc keeps what a thread freed in
// that thread's arena for reuse, and each arena keeps its own peak: after a
// burst of large requests on many handler threads the process
// stays at the sum of those peaks although little is in use. The arenas are
// therefore bounded, and what they keep free beyond a margin is returned
// every few seconds.
#pragma once

#include <chrono>
#include <cstddef>

namespace auralcrate::support {

// Allocator arenas at most. Fewer arenas mean fewer separate peaks kept; the
// handlers spend little of their time in the allocator, so sharing them costs
// nothing measurable.
inline constexpr int kMaxAllocatorArenas = 4;
// Free memory the arenas may keep for reuse before it is returned: a few
// requests' worth, so ordinary traffic does not fault its pages in again.
inline constexpr std::size_t kKeptFreeMemoryBytes = 32 * 1024 * 1024;
// How often the kept free memory is looked at.
inline constexpr std::chrono::milliseconds kFreedMemoryCheckInterval{2000};

// Sets the allocator's options for the process; call before any thread starts.
void configureAllocator();

// Returns the arenas' free memory to the system when they keep more than
// kKeptFreeMemoryBytes; returns the bytes kept free before the call.
std::size_t returnFreedMemory();

}  // namespace auralcrate::support
