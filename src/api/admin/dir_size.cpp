#include "api/admin/dir_size.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace auralcrate::api {
namespace {

namespace fs = std::filesystem;

// lstat, so a link is measured as itself and never entered.
bool statNoFollow(const fs::path& path, struct stat& out) {
    return ::lstat(path.c_str(), &out) == 0;
}

}  // namespace

std::int64_t calculateDirSize(const std::string& path) {
    std::int64_t total = 0;
    // An explicit stack keeps a deeply nested library from exhausting the call stack.
    std::vector<fs::path> pending{fs::path(path)};
    while (!pending.empty()) {
        fs::path current = std::move(pending.back());
        pending.pop_back();

        struct stat info {};
        if (!statNoFollow(current, info)) continue;
        if (!S_ISDIR(info.st_mode)) {
            total += static_cast<std::int64_t>(info.st_size);
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            pending.push_back(it->path());
        }
    }
    return total;
}

}  // namespace auralcrate::api
