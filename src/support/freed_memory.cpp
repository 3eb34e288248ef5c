#include "support/freed_memory.h"

#include <malloc.h>

namespace auralcrate::support {
namespace {

// A request allocates and frees up to about a megabyte (statement results,
// SQLite's sorters, the reply); with glibc's defaults every free of that much
// hands the pages back to the kernel and the next request faults them in
// again, which cost a search a fifth of its time. Freed memory up to these
// sizes is kept for reuse instead; returnFreedMemory bounds what is kept.
constexpr int kTrimThresholdBytes = 4 * 1024 * 1024;
constexpr int kOwnMappingBytes = 1024 * 1024;

}  // namespace

void configureAllocator() {
    mallopt(M_ARENA_MAX, kMaxAllocatorArenas);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

std::size_t returnFreedMemory() {
    const struct mallinfo2 info = mallinfo2();
    // Free chunks of every arena, fast bins and each arena's top included.
    const std::size_t keptFree = info.fordblks;
    if (keptFree > kKeptFreeMemoryBytes) malloc_trim(0);
    return keptFree;
}

}  // namespace auralcrate::support
