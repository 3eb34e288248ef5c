#include "ingest/output_names.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

#include "library/stored_path.h"
#include "support/file_operations.h"
#include "support/hex_text.h"

namespace auralcrate::ingest {
namespace {

// Longest path element the Linux file systems accept.
constexpr std::size_t kMaxNameBytes = 255;
// Numbered variants tried after the digest-suffixed name.
constexpr int kMaxNumberedVariants = 1000;

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view cutAtCharBoundary(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string fittedName(std::string_view stem, std::string_view tail) {
    std::size_t room = tail.size() >= kMaxNameBytes ? 0 : kMaxNameBytes - tail.size();
    return std::string(cutAtCharBoundary(stem, room)) + std::string(tail);
}

bool pathTaken(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    // Anything but "does not exist" (a permission problem, say) counts as taken
    // so that the caller never writes over something it could not inspect.
    return errno != ENOENT;
}

}  // namespace

std::string pathDigest8(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length < 4) {
        return "00000000";
    }
    return support::lowerHex(digest.data(), 4);
}

bool NameClaims::claim(const std::string& path) {
    std::lock_guard lock(mutex_);
    return claimed_.insert(path).second;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    return library::joinPath({folder, name});
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> chooseFreeName(const std::string& folder, std::string_view stem, std::string_view ext,
                                   std::string_view digest, NameClaims& claims) {
    auto tryName = [&](const std::string& name) -> std::string {
        std::string path = joinPath(folder, name);
        if (pathTaken(path) || !claims.claim(path)) return "";
        return path;
    };
    if (auto path = tryName(fittedName(stem, ext)); !path.empty()) return path;
    std::string suffixed = "_" + std::string(digest);
    if (auto path = tryName(fittedName(stem, suffixed + std::string(ext))); !path.empty()) return path;
    for (int n = 2; n <= kMaxNumberedVariants; ++n) {
        std::string tail = suffixed + "-" + std::to_string(n) + std::string(ext);
        if (auto path = tryName(fittedName(stem, tail)); !path.empty()) return path;
    }
    return conflict("no free file name for " + std::string(stem) + std::string(ext) + " in " + folder);
}

std::string temporarySibling(const std::string& folder, std::string_view ext) {
    std::array<unsigned char, 8> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Uniqueness, not secrecy, matters here.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    return joinPath(folder, ".ingest-" + support::lowerHex(bytes.data(), bytes.size()) + std::string(ext));
}

namespace {

// The extension of a file name, dot included ("" for none).
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A move to another file system (a folder mounted apart, a second disk): a
// copy beside the target, flushed, put in place without replacing anything,
// and only then the original removed. A copy that fails leaves no half file,
// and an original that cannot be removed takes the copy back: the file is
// in one place only, the one it was in.
Status moveToAnotherFileSystem(const std::string& from, const std::string& to) {
    const std::string copy = temporarySibling(parentFolder(to), extensionOf(baseName(to)));
    if (Status copied = support::copyFile(from, copy); !copied) {
        ::unlink(copy.c_str());
        return copied.error().wrap("copy to another file system: ");
    }
    if (Status placed = renameNoReplace(copy, to); !placed) {
        ::unlink(copy.c_str());
        return placed;
    }
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return support::pathError("remove after copy", from, err);
    }
    return {};
}

}  // namespace

Status renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EXDEV) return moveToAnotherFileSystem(from, to);
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: a hard link fails on an existing
        // target just the same.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
        err = errno;
    }
    Error error = support::pathError("rename " + from, to, err);
    if (err == EEXIST) error.kind = ErrorKind::Conflict;
    return error;
}

UnpublishedFile::~UnpublishedFile() {
    if (!published_) ::unlink(path_.c_str());
}

Status UnpublishedFile::publishAs(const std::string& target) {
    if (Status renamed = renameNoReplace(path_, target); !renamed) return renamed;
    published_ = true;
    return {};
}

}  // namespace auralcrate::ingest
