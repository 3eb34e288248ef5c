/*
 * Streams bytes into a uniquely named temporary file and moves it into place on commit;
 * makeDirectories prepares folders. A file is created, written in any number of pieces and
 * committed last, since commit() gives up the descriptor. The stored path marks ownership: while
 * it is not empty, the destructor deletes that file.
 */
#include "net/download_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace auralcrate::net {
namespace {

constexpr mode_t kPlacedFileMode = 0644;

Error errnoError(std::string_view what, const std::string& path, int err) {
    return internal(fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

}  // namespace

Result<DownloadFile> DownloadFile::create(const std::string& folder, const std::string& prefix,
                                          const std::string& suffix) {
    std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkstemps rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy; the
    // suffix length tells it where they end.
    buffer.push_back('\0');
    UniqueFd fd(::mkstemps(buffer.data(), static_cast<int>(suffix.size())));
    if (!fd.valid()) return errnoError("create", pattern, errno);
    std::string path(buffer.data());
    // From here on the object owns the file, so a failing fchmod removes it on return.
    DownloadFile file(std::move(fd), path);
    if (::fchmod(file.fd_.get(), kPlacedFileMode) != 0) return errnoError("chmod", path, errno);
    return file;
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : fd_(std::move(other.fd_)), tempPath_(std::exchange(other.tempPath_, std::string())) {}

DownloadFile::~DownloadFile() {
    fd_.reset();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

Status DownloadFile::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError("write", tempPath_, errno);
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status DownloadFile::commit(const std::string& finalPath) {
    // Released first, so the destructor does not close the same number again.
    int fd = fd_.release();
    if (::close(fd) != 0) return errnoError("close", tempPath_, errno);
    if (std::rename(tempPath_.c_str(), finalPath.c_str()) != 0) {
        return internal(fmt::format("rename {} {}: {}", tempPath_, finalPath, std::strerror(errno)));
    }
    tempPath_.clear();
    return {};
}

Status makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return internal("mkdir: empty path");
    // For "/a/b" the prefixes are "/a" and "/a/b"; starting at 1 skips the leading slash, and npos
    // makes substr return the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return errnoError("mkdir", prefix, errno);
        }
        if (end == std::string::npos) break;
    }
    // EEXIST also comes from a plain file of that name, so the type is checked at the end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errnoError("mkdir", path, errno);
    if (!S_ISDIR(info.st_mode)) return internal(fmt::format("mkdir {}: not a directory", path));
    return {};
}

}  // namespace auralcrate::net
