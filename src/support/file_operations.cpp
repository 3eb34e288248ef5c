/*
 * Wraps the POSIX calls for reading, writing and copying files and for creating folders, and turns
 * their failures into errors. copyFile reads through readWholeFile, which takes its descriptor
 * from openRegularFile, and then writes with writeAll. A UniqueFd owns each descriptor opened
 * here, so early returns close it. errno is handed to pathError right after the failing call,
 * before another call can change it.
 */
#include "support/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/unique_fd.h"

namespace auralcrate::support {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

}  // namespace

// write may take fewer bytes than offered, so the part it took is dropped from the front and the
// rest is offered again. EINTR means that a signal came before any byte was written, so the same
// bytes are retried.
Status writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return pathError("write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::string systemErrorText(int err) {
    // The description is null for a number the C library does not know; the text is then "errno"
    // and the number.
    const char* description = strerrordesc_np(err);
    std::string text = description ? description : "errno " + std::to_string(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

Error pathError(std::string_view operation, const std::string& path, int err) {
    return internal(std::string(operation) + " " + path + ": " + systemErrorText(err));
}

Result<UniqueFd> openRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return pathError("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return pathError("stat", path, errno);
    // A folder keeps the text a read of it has always given.
    if (S_ISDIR(st.st_mode)) return pathError("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return internal("open " + path + ": not a regular file");
    // O_NONBLOCK served only the open, so it is cleared and the caller gets a descriptor with
    // ordinary blocking reads.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return pathError("open", path, errno);
    return fd;
}

Result<std::string> readWholeFile(const std::string& path) {
    auto fd = openRegularFile(path);
    if (!fd) return fd.error();
    std::string content;
    struct stat st {};
    // The size only saves regrowing the string. The loop below reads until end of file, so a
    // failed fstat or a size that has changed since does not cut the content short.
    if (::fstat(fd->get(), &st) == 0) content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[kReadChunk];
    for (;;) {
        ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return pathError("read", path, errno);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

Status copyFile(const std::string& sourcePath, const std::string& targetPath) {
    // The source is read into memory before the target is opened, so a source that cannot be read
    // leaves the target untouched.
    auto content = readWholeFile(sourcePath);
    if (!content) return content.error();
    UniqueFd fd(::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return pathError("open", targetPath, errno);
    if (Status written = writeAll(fd.get(), *content, targetPath); !written) return written;
    // A full disk may only show when the data reaches it, or at the close.
    if (::fdatasync(fd.get()) != 0) return pathError("flush", targetPath, errno);
    // release() gives up ownership first, so the destructor does not close the same descriptor
    // number again and the result of close can be checked.
    if (::close(fd.release()) != 0) return pathError("close", targetPath, errno);
    return {};
}

Status makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return internal("mkdir: empty path");
    // Creates one prefix after the other: "/a/b" gives "/a", then "/a/b" when no further slash is
    // found. The search starts at 1, so a leading slash does not produce an empty prefix.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return pathError("mkdir", prefix, errno);
        }
        if (end == std::string::npos) break;
    }
    // mkdir also gives EEXIST when something other than a folder has the name, so the finished
    // path is checked here. stat follows links, so a link to a folder passes.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return pathError("mkdir", path, errno);
    if (!S_ISDIR(info.st_mode)) return pathError("mkdir", path, ENOTDIR);
    return {};
}

}  // namespace auralcrate::support
