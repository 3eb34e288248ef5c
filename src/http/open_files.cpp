/*
 * Keeps a mutex-guarded map from path to an open descriptor with the metadata read when it was
 * opened. A lookup that finds a match returns under the lock; otherwise the path is opened without
 * the lock, which is taken again just to store the result. Callers share the descriptor with the
 * entry through a shared_ptr, so erasing an entry gives up the cache's reference alone.
 */
#include "http/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace auralcrate::http {
namespace {

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The change time matters because a program can set the modification time back after a rewrite of
// equal size, but cannot set the change time that way.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
           a.st_mode == b.st_mode;
}

}  // namespace

OpenFiles::OpenFiles(std::size_t capacity, std::int64_t idleNanos)
    : capacity_(capacity), idleNanos_(idleNanos) {}

OpenFiles& OpenFiles::shared() {
    static OpenFiles files;
    return files;
}

OpenFiles::File OpenFiles::open(const std::string& path, int& error) {
    error = 0;
    const std::int64_t now = steadyNanos();
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end()) {
            struct stat current {};
            if (::stat(path.c_str(), &current) == 0 && sameFile(current, it->second.file.info)) {
                it->second.lastUsed = now;
                return it->second.file;
            }
            entries_.erase(it);  // changed or gone: opened anew below
        }
    }
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        error = errno;
        return {};
    }
    File file;
    file.fd = std::make_shared<UniqueFd>(opened);
    if (::fstat(opened, &file.info) != 0) {
        error = errno;
        return {};
    }
    // Only regular files are kept; a descriptor in use by a request stays
    // open until that request ends, whatever happens to its entry.
    if (S_ISREG(file.info.st_mode) && capacity_ > 0) {
        std::lock_guard lock(mutex_);
        dropIdle(now);
        // Idle entries have gone by now, so a recently used one is evicted only if the map is
        // still full. The scan for the smallest lastUsed is linear in the capacity.
        if (entries_.size() >= capacity_) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
            }
            entries_.erase(oldest);
        }
        // Another thread may have stored the same path while the lock was free; assigning replaces
        // its entry with the file opened here.
        entries_.insert_or_assign(path, Entry{file, now});
    }
    return file;
}

void OpenFiles::dropIdle(std::int64_t now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = now - it->second.lastUsed >= idleNanos_ ? entries_.erase(it) : std::next(it);
    }
}

void OpenFiles::forget(const std::string& path) {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first, then this reference.
    std::shared_ptr<UniqueFd> released;  // closed outside the lock
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    released = std::move(it->second.file.fd);
    entries_.erase(it);
}

void OpenFiles::closeIdle() {
    std::lock_guard lock(mutex_);
    dropIdle(steadyNanos());
}

std::size_t OpenFiles::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace auralcrate::http
