// The one way a metadata client writes a downloaded cover: the answer streams
// into a temporary file beside <folder>/<baseName><ext>, which is renamed into
// place only when it is complete, not empty and within kMaxCoverBytes. A
// failed download leaves no file behind and an existing cover untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "support/atomic_file.h"
#include "support/result.h"

namespace auralcrate::metadata {

inline constexpr std::int64_t kMaxCoverBytes = 10485760;  // 10 MiB

// How a client words the failures of its downloads; the texts are its own.
struct CoverFileWording {
    std::string declaredTooLarge;  // fmt pattern, {} is the declared length
    std::string writtenTooLarge;   // fmt pattern, {} is the bytes written so far
    std::string empty;
    // Put before the cause when the folder, the file or a write fails.
    std::string folderPrefix;
    std::string createPrefix;
    std::string writePrefix;
};

// The extension for an answer's Content-Type, or the error that refuses it.
using CoverExtension = std::function<Result<std::string>(const std::string& contentType)>;

// A body sink that reads only a 200 answer; any other answer is not read.
class CoverFile final : public net::BodySink {
public:
    // createFolder: make the folder once a 200 answer arrives (otherwise the
    // caller made it before the request).
    CoverFile(std::string folder, std::string baseName, CoverExtension extension, CoverFileWording wording,
              bool createFolder);

    bool onHead(const net::ResponseHead& head) override;
    bool onData(std::string_view chunk) override;

    // Moves the complete file into place and returns its path; the error of
    // the first failure otherwise.
    Result<std::string> finish();

private:
    bool fail(Error error);

    std::string folder_;
    std::string baseName_;
    CoverExtension extension_;
    CoverFileWording wording_;
    bool createFolder_;
    std::string finalPath_;
    std::optional<support::TemporarySibling> file_;
    std::int64_t written_ = 0;
    std::optional<Error> error_;
};

}  // namespace auralcrate::metadata
