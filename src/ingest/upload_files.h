// Storing uploaded audio files: into the unprocessed folder for a later ingest
// pass, or into a temporary file for an audio replacement.
//
// Uploaded names come from the client, so only their last path element is
// used, and names that could mean another place ("", ".", "..") or that hold
// NUL or control characters are refused. A stored file never replaces an
// existing one, and it appears under its final name only once it is complete:
// an ingest pass that starts meanwhile never meets half a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace auralcrate::ingest {

// Tries of "-2", "-3", ... after the clash name before a file counts as failed.
inline constexpr int kMaxClashVariants = 100;

struct UploadedFile {
    std::string sentName;   // the file name as the client sent it
    std::string_view data;  // the content (a view into the request body)
};

struct StoredUploads {
    std::vector<std::string> saved;    // names as stored, without the folder
    std::vector<std::string> failed;   // names as sent
    std::vector<std::string> reasons;  // why each of failed failed ("no space left on device")
};

// Runs once a file's content is written, before it appears under its name;
// an error fails the file, which then never appears.
using BeforeUploadStored = std::function<Status(std::string_view content)>;

// The name a sent file name is stored under: its last path element; nullopt
// when that is "", "." or "..", or holds a NUL or another control character.
std::optional<std::string> uploadFileName(std::string_view sentName);

// The name of an upload whose name is taken: "%s-%d-%d%s" of the name without
// its extension, the Unix time, the file's index and the extension (from the
// last "."; "" when none): "song.mp3" at index 2 -> "song-1700000000-2.mp3".
std::string clashName(std::string_view name, std::int64_t now, std::size_t index);

// Stores the files in order (the index counts over all of them) directly in
// folder, which exists. Each is written under a hidden temporary name and then
// renamed to its name without replacing anything; a taken name gets the clash
// name, a taken clash name "-2", "-3", ... before its extension.
StoredUploads storeUploads(const std::string& folder, const std::vector<UploadedFile>& files,
                           std::int64_t now, const BeforeUploadStored& beforeStored = {});

// The extension a replacement's temporary file keeps: "." and 1 to 8 ASCII
// letters or digits from the last path element of the sent name, as sent;
// "" for anything else.
std::string replacementExtension(std::string_view sentName);

// An upload held in a fresh file of the system's temporary folder
// ("auralcrate-replace-XXXXXX" + extension), removed when the object goes.
class TemporaryUpload {
public:
    // Creates the empty file. The folder is $TMPDIR, else /tmp.
    static Result<TemporaryUpload> create(std::string_view extension);

    TemporaryUpload(TemporaryUpload&& other) noexcept;
    TemporaryUpload& operator=(TemporaryUpload&&) = delete;
    TemporaryUpload(const TemporaryUpload&) = delete;
    TemporaryUpload& operator=(const TemporaryUpload&) = delete;
    ~TemporaryUpload();

    const std::string& path() const { return path_; }
    // Writes the whole content into the file.
    Status write(std::string_view data) const;

private:
    explicit TemporaryUpload(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace auralcrate::ingest
