// Replacing a file so that readers see either the old or the new content,
// never a partial one: the bytes go to a temporary file in the target's own
// folder (same file system, so the rename is atomic), which is then renamed
// over the target. On any failure the temporary file is removed and the
// target is left as it was. Album covers are always written this way, so a
// concurrent cover request or a failed download never meets a truncated or
// missing cover.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace auralcrate::support {

// A new, empty, uniquely named file beside a target, removed again unless it is
// committed. Its name is hidden and keeps the target's extension
// (".cover-1f2e3d4c.tmp.webp" beside "cover.webp"), so programs that choose a
// format by extension write the right one into it.
class TemporarySibling {
public:
    // Creates the file (permission 0644 less the umask) and keeps it open.
    static Result<TemporarySibling> create(const std::string& targetPath);

    TemporarySibling(TemporarySibling&& other) noexcept;
    TemporarySibling& operator=(TemporarySibling&&) = delete;
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling();

    const std::string& path() const { return path_; }
    const std::string& targetPath() const { return target_; }
    // The open descriptor for writing; invalid after closeFile() or commit().
    int fd() const { return fd_.get(); }
    // Closes the descriptor, e.g. before another program writes the file.
    void closeFile() { fd_.reset(); }

    // Flushes what was written through fd() to disk and renames the file over
    // the target. After a failure the temporary file is still removed.
    Status commit();

private:
    TemporarySibling(std::string path, std::string target, UniqueFd fd)
        : path_(std::move(path)), target_(std::move(target)), fd_(std::move(fd)) {}

    std::string path_;
    std::string target_;
    UniqueFd fd_;
    bool committed_ = false;
};

// Replaces (or creates) the file at path with exactly these bytes.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace auralcrate::support
