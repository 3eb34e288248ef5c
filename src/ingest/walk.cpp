#include "ingest/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "library/stored_path.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::ingest {
namespace {

constexpr std::array<std::string_view, 6> kAcceptedExtensions = {".mp3",  ".flac", ".m4a",
                                                                 ".opus", ".ogg",  ".wav"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The names in one directory, sorted byte-wise (what "lexical order" means for
// the walk), without "." and "..".
Result<std::vector<std::string>> readDirNames(const std::string& dir) {
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) return support::pathError("open", dir, errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(handle.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) return support::pathError("readdirent", dir, errno);
    std::sort(names.begin(), names.end());
    return names;
}

bool isSpecialFile(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// A FIFO, socket or device, itself or behind a link: never opened by the pass
// (reading a FIFO waits for a writer for ever). Broken links stay entries and
// fail on their own, as any unreadable file does.
bool isSpecialFileOrLinkToOne(const std::string& path, const struct stat& linkInfo) {
    if (isSpecialFile(linkInfo.st_mode)) return true;
    struct stat target {};
    return S_ISLNK(linkInfo.st_mode) && ::stat(path.c_str(), &target) == 0 && isSpecialFile(target.st_mode);
}

Status walkInto(const std::string& dir, std::vector<std::string>& found) {
    auto names = readDirNames(dir);
    if (!names) return names.error();
    for (const auto& name : *names) {
        // Cleaned like every stored path: the walk's paths become original_path
        // and the digest of a clashing output name.
        std::string path = library::joinPath({dir, name});
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return support::pathError("lstat", path, errno);
        if (S_ISDIR(st.st_mode)) {
            if (auto status = walkInto(path, found); !status) return status;
            continue;
        }
        if (!isAcceptedAudioExtension(lowerExtension(name))) continue;
        if (isSpecialFileOrLinkToOne(path, st)) {
            log::printf("Processor: skipping {}: not a regular file", path);
            continue;
        }
        found.push_back(std::move(path));
    }
    return {};
}

}  // namespace

std::string lowerExtension(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "";
    std::string ext(name.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool isAcceptedAudioExtension(std::string_view lowerExt) {
    return std::find(kAcceptedExtensions.begin(), kAcceptedExtensions.end(), lowerExt) !=
           kAcceptedExtensions.end();
}

Result<std::vector<std::string>> collectAudioFiles(const std::string& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return support::pathError("lstat", root, errno);
    std::vector<std::string> found;
    if (!S_ISDIR(st.st_mode)) {
        // A root that is a file (or a link) is its own single entry.
        if (!isAcceptedAudioExtension(lowerExtension(root))) return found;
        if (isSpecialFileOrLinkToOne(root, st)) {
            log::printf("Processor: skipping {}: not a regular file", root);
        } else {
            found.push_back(root);
        }
        return found;
    }
    if (auto status = walkInto(root, found); !status) return status.error();
    return found;
}

}  // namespace auralcrate::ingest
