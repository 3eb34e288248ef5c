/*
 * Takes one HTTP answer to disk as a cover image. onHead() judges the status, declared size and
 * type and opens the temporary file, onData() appends the body, and finish() renames the file into
 * place. onData() may run only after onHead() has returned true, since it uses file_ unchecked. A
 * failure in either callback is kept in error_, which finish() returns before it looks at anything
 * else.
 */
#include "metadata/cover_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/file_operations.h"

namespace auralcrate::metadata {
namespace {

constexpr mode_t kFolderMode = 0755;

}  // namespace

CoverFile::CoverFile(std::string folder, std::string baseName, CoverExtension extension,
                     CoverFileWording wording, bool createFolder)
    : folder_(std::move(folder)),
      baseName_(std::move(baseName)),
      extension_(std::move(extension)),
      wording_(std::move(wording)),
      createFolder_(createFolder) {}

bool CoverFile::onHead(const net::ResponseHead& head) {
    // No error is recorded here, so finish() after such an answer would report wording_.empty; the
    // caller has to check the status first.
    if (head.status != 200) return false;
    if (head.contentLength && *head.contentLength > kMaxCoverBytes) {
        return fail(internal(fmt::format(fmt::runtime(wording_.declaredTooLarge), *head.contentLength)));
    }
    // Settled before the folder or file is made, so a refused type touches nothing on disk.
    auto extension = extension_(head.header("Content-Type"));
    if (!extension) return fail(extension.error());
    finalPath_ = folder_ + "/" + baseName_ + *extension;
    if (createFolder_) {
        if (auto s = support::makeDirectories(folder_, kFolderMode); !s) {
            return fail(s.error().wrap(wording_.folderPrefix));
        }
    }
    auto file = support::TemporarySibling::create(finalPath_);
    if (!file) return fail(file.error().wrap(wording_.createPrefix));
    file_.emplace(std::move(file).value());
    return true;
}

bool CoverFile::onData(std::string_view chunk) {
    // One byte over the cap is enough to tell an oversized cover.
    const std::int64_t room = kMaxCoverBytes + 1 - written_;
    // With 10485760 bytes already written, room is 1: a 4096-byte chunk is cut to one byte and the
    // total of 10485761 trips the check below.
    const std::string_view part =
        chunk.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, chunk.size())));
    if (auto s = support::writeAll(file_->fd(), part, file_->path()); !s) {
        return fail(s.error().wrap(wording_.writePrefix));
    }
    written_ += static_cast<std::int64_t>(part.size());
    if (written_ > kMaxCoverBytes) {
        return fail(internal(fmt::format(fmt::runtime(wording_.writtenTooLarge), written_)));
    }
    return true;
}

Result<std::string> CoverFile::finish() {
    if (error_) return *error_;
    if (!file_ || written_ == 0) return internal(wording_.empty);
    if (auto s = file_->commit(); !s) return s.error().wrap(wording_.writePrefix);
    return finalPath_;
}

bool CoverFile::fail(Error error) {
    error_ = std::move(error);
    return false;
}

}  // namespace auralcrate::metadata
