// Choosing file names inside the processed and unprocessable trees without
// ever replacing an existing file, and placing finished files under them.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "support/result.h"

namespace auralcrate::ingest {

// Folders of the processed and unprocessable trees are readable by everybody.
inline constexpr mode_t kLibraryFolderMode = 0755;

// The first 8 lower-case hexadecimal digits of the SHA-256 digest of text.
std::string pathDigest8(std::string_view text);

// The names handed out during one pass. Two workers whose files map to the
// same name would otherwise both see it free and overwrite each other.
class NameClaims {
public:
    // True when the path was not claimed before (it is claimed now).
    bool claim(const std::string& path);

private:
    std::mutex mutex_;
    std::set<std::string> claimed_;
};

// A free path in folder for a file named stem + ext: the plain name when no file
// of that name exists, else stem + "_" + digest + ext, else that name with "-2",
// "-3", ... appended to the digest. The stem is shortened (at a character
// boundary) when the name would not fit one path element. The chosen path is
// claimed in claims.
Result<std::string> chooseFreeName(const std::string& folder, std::string_view stem, std::string_view ext,
                                   std::string_view digest, NameClaims& claims);

// A fresh hidden name in folder for a file still being written; it ends in ext
// so that programs choosing the container by extension see the right one.
std::string temporarySibling(const std::string& folder, std::string_view ext);

// Renames from to to, failing (with kind Conflict) instead of replacing an
// existing file at to. Across file systems it copies, flushes, and removes
// the original once the copy is in place.
Status renameNoReplace(const std::string& from, const std::string& to);

// A file being written under a temporary name, removed again unless it is
// published under its final name.
class UnpublishedFile {
public:
    explicit UnpublishedFile(std::string path) : path_(std::move(path)) {}
    ~UnpublishedFile();
    UnpublishedFile(const UnpublishedFile&) = delete;
    UnpublishedFile& operator=(const UnpublishedFile&) = delete;

    const std::string& path() const { return path_; }
    // Renames the file to target without replacing anything there.
    Status publishAs(const std::string& target);

private:
    std::string path_;
    bool published_ = false;
};

// folder + "/" + name, cleaned: the one form every stored path takes
// ("./processed" and "A" give "processed/A").
std::string joinPath(std::string_view folder, std::string_view name);
// The last element of a path ("b.mp3" of "/a/b.mp3"; the path itself without a slash).
std::string baseName(const std::string& path);
// The folder of a path: "." without a slash, "/" for an element of the root.
std::string parentFolder(const std::string& path);

}  // namespace auralcrate::ingest
