/*
 * Turns uploaded content into files in two ways. Uploads for a later pass go through storeUploads:
 * the sent name is reduced to a usable one, the content is written under a hidden name, an
 * optional callback may refuse it, and only then is the file renamed into view, with a clash name
 * if needed. One file's failure is recorded and the loop goes on to the next. Audio replacements
 * use TemporaryUpload instead, which owns a temporary file from create until its destructor
 * unlinks it.
 */
#include "ingest/upload_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "ingest/output_names.h"
#include "support/file_operations.h"
#include "support/log.h"
#include "support/unique_fd.h"

namespace auralcrate::ingest {
namespace {

constexpr std::size_t kMaxExtensionLetters = 8;
constexpr std::string_view kReplacementPrefix = "auralcrate-replace-";
constexpr mode_t kUploadFileMode = 0644;

std::string_view lastPathElement(std::string_view name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name split at its last "." (the dot stays with the extension).
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    // Both parts are views into name, so the caller's string must outlive them. "a.b.mp3" gives
    // "a.b" and ".mp3"; ".mp3" gives an empty stem.
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The content under a hidden name in folder, not yet published.
Result<std::unique_ptr<UnpublishedFile>> writeHidden(const std::string& folder, std::string_view data) {
    auto file = std::make_unique<UnpublishedFile>(temporarySibling(folder, ""));
    // O_EXCL makes the open fail if the hidden name already exists, so another writer's file is
    // never overwritten.
    UniqueFd fd(
        ::open(file->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kUploadFileMode));
    if (!fd.valid()) return support::pathError("open", file->path(), errno);
    if (auto written = support::writeAll(fd.get(), data, file->path()); !written) return written.error();
    // Some file systems report a failed write only at close, so the result is checked before the
    // file may be published. release() gives up ownership first; otherwise the descriptor would be
    // closed twice.
    if (::close(fd.release()) != 0) return support::pathError("close", file->path(), errno);
    return file;
}

// What the administrator is told of a failed file: the system's own words
// ("no space left on device"), without the hidden name it was written under.
std::string failureReason(const Error& error) {
    // Cuts after the last ": ", so "write x: no space left on device" becomes "no space left on
    // device". A message without that separator is passed on whole.
    const auto colon = error.message.rfind(": ");
    return colon == std::string::npos ? error.message : error.message.substr(colon + 2);
}

// Publishes the file under name, its clash name or a numbered clash name;
// the name it got, or the error that stopped it.
Result<std::string> publish(UnpublishedFile& file, const std::string& folder, const std::string& name,
                            std::int64_t now, std::size_t index) {
    Status renamed = file.publishAs(joinPath(folder, name));
    if (renamed) return name;
    // Only a taken name is worth another try; any other error would meet the next name too.
    if (renamed.error().kind != ErrorKind::Conflict) return renamed.error();
    const std::string clash = clashName(name, now, index);
    renamed = file.publishAs(joinPath(folder, clash));
    if (renamed) return clash;
    const auto [stem, ext] = splitExtension(clash);
    // Numbers go after the clash name's own index: "song-1700000000-2.mp3" becomes
    // "song-1700000000-2-2.mp3", and "-100" is the last suffix tried. An error other than a
    // conflict ends the loop and is returned below it.
    for (int n = 2; n <= kMaxClashVariants && renamed.error().kind == ErrorKind::Conflict; ++n) {
        std::string numbered = fmt::format("{}-{}{}", stem, n, ext);
        renamed = file.publishAs(joinPath(folder, numbered));
        if (renamed) return numbered;
    }
    return renamed.error();
}

}  // namespace

std::optional<std::string> uploadFileName(std::string_view sentName) {
    const std::string_view name = lastPathElement(sentName);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return std::nullopt;
    }
    return std::string(name);
}

std::string clashName(std::string_view name, std::int64_t now, std::size_t index) {
    const auto [stem, ext] = splitExtension(name);
    return fmt::format("{}-{}-{}{}", stem, now, index, ext);
}

StoredUploads storeUploads(const std::string& folder, const std::vector<UploadedFile>& files,
                           std::int64_t now, const BeforeUploadStored& beforeStored) {
    StoredUploads result;
    // Pushes to both lists together, so that reasons[i] belongs to failed[i].
    auto fail = [&](const UploadedFile& upload, std::string reason) {
        result.failed.push_back(upload.sentName);
        result.reasons.push_back(std::move(reason));
    };
    // Failed files use up an index too, which keeps it unique within the call. Two files named
    // "song.mp3" sent at 1700000000 to an empty folder become "song.mp3" and
    // "song-1700000000-1.mp3".
    for (std::size_t index = 0; index < files.size(); ++index) {
        const UploadedFile& upload = files[index];
        auto name = uploadFileName(upload.sentName);
        if (!name) {
            fail(upload, "the file name names no file");
            continue;
        }
        auto hidden = writeHidden(folder, upload.data);
        if (!hidden) {
            log::printf("Upload: failed to write {}: {}", *name, hidden.error().message);
            fail(upload, failureReason(hidden.error()));
            continue;
        }
        if (beforeStored) {
            if (Status ready = beforeStored(upload.data); !ready) {
                fail(upload, ready.error().message);
                continue;
            }
        }
        auto stored = publish(**hidden, folder, *name, now, index);
        if (!stored) {
            log::printf("Upload: failed to store {}: {}", *name, stored.error().message);
            fail(upload, failureReason(stored.error()));
            continue;
        }
        result.saved.push_back(std::move(*stored));
    }
    return result;
}

std::string replacementExtension(std::string_view sentName) {
    const auto [stem, ext] = splitExtension(lastPathElement(sentName));
    // The size counts the dot, so 2 to 9 characters pass: ".opus" has 5, while the lone "." of
    // "song." is refused.
    if (ext.size() < 2 || ext.size() > kMaxExtensionLetters + 1) return "";
    for (char c : ext.substr(1)) {
        if (!isAsciiAlnum(c)) return "";
    }
    return std::string(ext);
}

Result<TemporaryUpload> TemporaryUpload::create(std::string_view extension) {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    std::string path = joinPath(folder, std::string(kReplacementPrefix) + "XXXXXX" + std::string(extension));
    // mkstemps writes the chosen letters over the six X in place, so path then holds the real
    // name. The second argument tells it how many characters follow them. The descriptor is not
    // kept; write opens the file again by its path.
    UniqueFd fd(::mkstemps(path.data(), static_cast<int>(extension.size())));
    if (!fd.valid()) return support::pathError("create temporary file", path, errno);
    return TemporaryUpload(std::move(path));
}

// A moved-from string may still hold text, so it is cleared; otherwise the old object's destructor
// would unlink the file the new one owns.
TemporaryUpload::TemporaryUpload(TemporaryUpload&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TemporaryUpload::~TemporaryUpload() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

Status TemporaryUpload::write(std::string_view data) const {
    // Without O_CREAT the file from create must still exist, and O_TRUNC makes a second write
    // replace the first.
    UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return support::pathError("open", path_, errno);
    if (auto written = support::writeAll(fd.get(), data, path_); !written) return written;
    if (::close(fd.release()) != 0) return support::pathError("close", path_, errno);
    return {};
}

}  // namespace auralcrate::ingest
