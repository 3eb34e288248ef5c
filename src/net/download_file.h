// Writing a downloaded body so that a failed download leaves nothing behind:
// the bytes go to a temporary file in the target folder, which is renamed over
// the final name only when complete, and removed on every other way out.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace auralcrate::net {

class DownloadFile {
public:
    // Creates "<folder>/<prefix><random><suffix>", readable by everybody once in place.
    static Result<DownloadFile> create(const std::string& folder, const std::string& prefix,
                                       const std::string& suffix);

    DownloadFile(DownloadFile&& other) noexcept;
    DownloadFile& operator=(DownloadFile&& other) = delete;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~DownloadFile();

    Status write(std::string_view data);
    // Closes the file and renames it to finalPath, replacing what is there.
    Status commit(const std::string& finalPath);

    const std::string& tempPath() const { return tempPath_; }

private:
    DownloadFile(UniqueFd fd, std::string tempPath) : fd_(std::move(fd)), tempPath_(std::move(tempPath)) {}
    UniqueFd fd_;
    std::string tempPath_;  // empty once committed or moved from
};

// Creates the folder and its missing parents with the given mode (like "mkdir -p").
Status makeDirectories(const std::string& path, mode_t mode);

}  // namespace auralcrate::net
