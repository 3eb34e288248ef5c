// Descriptors of files sent recently, kept open: a song being played is asked
// for once per byte range, and opening it for every range costs a path walk,
// a descriptor and a close each time. A kept descriptor is used only while one
// stat(2) of the path shows the same file unchanged (device, inode, size,
// modification and change time); otherwise the path is opened anew. So a file
// replaced, rewritten or removed is seen at once, as without the cache.
//
// A kept descriptor also keeps a removed file's disk space taken, so the
// descriptor of a song deleted or given new audio is let go at once (forget),
// and idle ones close on a timer (closeIdle), not only when another file opens.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "support/unique_fd.h"

namespace auralcrate::http {

class OpenFiles {
public:
    // Descriptors kept at most, and how long one stays unused before it closes.
    static constexpr std::size_t kDefaultCapacity = 64;
    static constexpr std::int64_t kDefaultIdleNanos = 10'000'000'000;

    explicit OpenFiles(std::size_t capacity = kDefaultCapacity, std::int64_t idleNanos = kDefaultIdleNanos);

    struct File {
        std::shared_ptr<UniqueFd> fd;
        struct stat info {};
    };
    // The file at path, opened read-only, with its metadata; on failure fd is
    // null and error holds the errno of open(2) or fstat(2).
    File open(const std::string& path, int& error);

    // Lets go of the descriptor kept for path, if any; a request still sending
    // the file keeps its own reference until it ends.
    void forget(const std::string& path);
    // Lets go of every descriptor unused for the idle time.
    void closeIdle();

    // Descriptors kept now.
    std::size_t size() const;

    // The process's cache of the file sending.
    static OpenFiles& shared();

private:
    struct Entry {
        File file;
        std::int64_t lastUsed = 0;
    };
    void dropIdle(std::int64_t now);  // under mutex_

    const std::size_t capacity_;
    const std::int64_t idleNanos_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace auralcrate::http
