#include "http/file_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "http/byte_range.h"
#include "http/http_date.h"
#include "http/open_files.h"
#include "support/log.h"
#include "support/unique_fd.h"

namespace auralcrate::http {
namespace {

Response fileMissing(const std::string& path) {
    log::printf("sendFile: file not found: {}", path);
    Response response = Response::text(404, "file not found");
    response.error = "file not found";
    return response;
}

bool isGetOrHead(const Request& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// lastModified is the date text sent for the file; a time without one was never
// sent, so no client can hold it.
bool notModifiedSince(const Request& request, std::int64_t modifiedAt, const std::string& lastModified) {
    if (!isGetOrHead(request) || lastModified.empty()) return false;
    const auto since = parseHttpDate(request.header("If-Modified-Since"));
    return since && *since >= modifiedAt;
}

// A range is for the representation the client already holds part of. With
// "If-Range" it holds only when the validator names this very file: the date
// sent as its "Last-Modified". This server sends no entity tag, so a tag can
// never match. Anything else gets the whole file, so a player resuming after
// the audio was replaced never splices new bytes onto old ones.
bool rangeStillApplies(const Request& request, std::int64_t modifiedAt, const std::string& lastModified) {
    if (!request.headers.has("If-Range")) return true;
    const std::string validator = request.header("If-Range");
    if (lastModified.empty() || validator.starts_with('"') || validator.starts_with("W/")) return false;
    const auto date = parseHttpDate(validator);
    return date && *date == modifiedAt;
}

std::string contentTypeOf(int fd, const std::string& path, const FileSendOptions& options,
                          const MimeTypes& mimeTypes) {
    if (!options.contentType.empty()) return options.contentType;
    if (std::string type = mimeTypes.forPath(path); !type.empty()) return type;
    char buffer[kSniffLength];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    return sniffContentType(std::string_view(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
}

}  // namespace

Response sendFile(const Request& request, const std::string& path, const FileSendOptions& options,
                  const MimeTypes& mimeTypes) {
    int error = 0;
    OpenFiles::File opened = OpenFiles::shared().open(path, error);
    if (!opened.fd) {
        if (error == ENOENT || error == ENOTDIR) return fileMissing(path);
        log::printf("sendFile: cannot open {}: {}", path, std::strerror(error));
        return Response::text(500, "cannot read file");
    }
    const struct stat& info = opened.info;
    if (!S_ISREG(info.st_mode)) return fileMissing(path);
    std::shared_ptr<UniqueFd> fd = std::move(opened.fd);

    const std::int64_t size = info.st_size;
    const std::int64_t modifiedAt = info.st_mtim.tv_sec;
    const std::string lastModified = formatHttpDate(modifiedAt);
    std::vector<std::pair<std::string, std::string>> common = {{"Accept-Ranges", "bytes"}};
    if (!lastModified.empty()) common.emplace_back("Last-Modified", lastModified);
    if (!options.cacheControl.empty()) common.emplace_back("Cache-Control", options.cacheControl);

    if (notModifiedSince(request, modifiedAt, lastModified)) {
        Response response;
        response.status = 304;
        response.headers = std::move(common);
        return response;
    }

    const RangeDecision decision =
        isGetOrHead(request) && rangeStillApplies(request, modifiedAt, lastModified)
            ? decideRange(request.header("Range"), size)
            : RangeDecision{};
    if (decision.outcome == RangeOutcome::Unsatisfiable) {
        Response response = Response::text(416, "Range Not Satisfiable");
        response.headers.insert(response.headers.end(), common.begin(), common.end());
        response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return response;
    }

    Response response;
    response.headers = std::move(common);
    response.headers.emplace_back("Content-Type", contentTypeOf(fd->get(), path, options, mimeTypes));
    auto body = std::make_shared<FileBody>();
    body->fd = std::move(fd);
    if (decision.outcome == RangeOutcome::Partial) {
        response.status = 206;
        const ByteRange& r = decision.range;
        response.headers.emplace_back("Content-Range",
                                      fmt::format("bytes {}-{}/{}", r.start, r.last(), size));
        body->offset = r.start;
        body->length = r.length;
    } else {
        response.status = 200;
        body->length = size;
    }
    response.file = std::move(body);
    return response;
}

}  // namespace auralcrate::http
