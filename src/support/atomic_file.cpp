/*
 * Replaces a file by writing a freshly created sibling and renaming it over the target.
 * writeFileAtomically runs the whole sequence of create, write and commit. A TemporarySibling owns
 * the temporary name until commit sets committed_; while that flag is false its destructor unlinks
 * the name, so an early return on an error needs no cleanup of its own.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "support/file_operations.h"

namespace auralcrate::support {
namespace {

constexpr int kNameAttempts = 16;

std::string randomTag() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(generator()));
    return buf;
}

std::string siblingPath(const std::string& targetPath) {
    std::filesystem::path target(targetPath);
    std::string name =
        "." + target.stem().string() + "-" + randomTag() + ".tmp" + target.extension().string();
    return (target.parent_path() / name).string();
}

}  // namespace

Result<TemporarySibling> TemporarySibling::create(const std::string& targetPath) {
    std::string path;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = siblingPath(targetPath);
        // O_EXCL fails with EEXIST when the name is taken, so an existing file is never opened
        // here; only that error is worth another random name.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.valid()) return TemporarySibling(path, targetPath, std::move(fd));
        if (errno != EEXIST) return pathError("open", path, errno);
    }
    return pathError("open", path, EEXIST);
}

// Marks the moved-from object as committed, so that its destructor does not unlink the file the
// new object now owns.
TemporarySibling::TemporarySibling(TemporarySibling&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::move(other.fd_)),
      committed_(std::exchange(other.committed_, true)) {}

TemporarySibling::~TemporarySibling() {
    fd_.reset();
    if (!committed_) ::unlink(path_.c_str());
}

Status TemporarySibling::commit() {
    // The data has to be on disk before the rename, or a crash could leave the target's name on
    // incomplete content. After closeFile() the descriptor is invalid and this step is skipped.
    if (fd_.valid() && ::fsync(fd_.get()) != 0) return pathError("sync", path_, errno);
    fd_.reset();
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        return internal("rename " + path_ + " " + target_ + ": " + systemErrorText(errno));
    }
    committed_ = true;
    return {};
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
    auto temporary = TemporarySibling::create(path);
    if (!temporary) return temporary.error();
    if (auto written = writeAll(temporary->fd(), bytes, temporary->path()); !written) return written;
    return temporary->commit();
}

}  // namespace auralcrate::support
