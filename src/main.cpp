// The process entry: no arguments, no environment, no configuration file.
#include <malloc.h>

#include "app/application.h"

namespace {

// A request allocates and frees up to about a megabyte (statement results,
// SQLite's sorters, the reply); with glibc's defaults every free of that much
// hands the pages back to the kernel and the next request faults them in
// again, which cost a search a fifth of its time. Freed memory up to these
// sizes is kept for reuse instead.
constexpr int kKeptFreeBytes = 4 * 1024 * 1024;
constexpr int kOwnMappingBytes = 1024 * 1024;

}  // namespace

int main() {
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    auralcrate::app::Application application;
    return application.run();
}
