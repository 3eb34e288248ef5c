// Client::downloadCover: the album image, written beside the final name and
// renamed into place only when complete.
#include <fmt/format.h>

#include <optional>

#include "metadata/spotify/client.h"
#include "net/url.h"
#include "support/atomic_file.h"
#include "support/file_operations.h"
#include "support/quote_text.h"

namespace auralcrate::metadata::spotify {
namespace {

constexpr mode_t kFolderMode = 0755;

// The extension by the raw Content-Type, compared as a whole.
std::string extensionFor(const std::string& contentType) {
    if (contentType == "image/png") return ".png";
    if (contentType == "image/webp") return ".webp";
    return ".jpg";
}

// Streams a 200 answer into a temporary file; any other answer is not read.
class CoverSink final : public net::BodySink {
public:
    CoverSink(const std::string& folder, const std::string& baseName)
        : folder_(folder), baseName_(baseName) {}

    bool onHead(const net::ResponseHead& head) override {
        if (head.status != 200) return false;
        if (head.contentLength && *head.contentLength > kMaxCoverBytes) {
            return fail(internal(fmt::format("cover download too large: {} bytes", *head.contentLength)));
        }
        finalPath_ = folder_ + "/" + baseName_ + extensionFor(head.header("Content-Type"));
        if (auto s = support::makeDirectories(folder_, kFolderMode); !s) {
            return fail(s.error().wrap("creating cover directory: "));
        }
        auto file = support::TemporarySibling::create(finalPath_);
        if (!file) return fail(file.error().wrap("creating cover file: "));
        file_.emplace(std::move(file).value());
        return true;
    }

    bool onData(std::string_view chunk) override {
        std::int64_t room = kMaxCoverBytes + 1 - written_;
        std::string_view part =
            chunk.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, chunk.size())));
        if (auto s = support::writeAll(file_->fd(), part, file_->path()); !s) {
            return fail(s.error().wrap("writing cover file: "));
        }
        written_ += static_cast<std::int64_t>(part.size());
        if (written_ > kMaxCoverBytes) {
            return fail(
                internal(fmt::format("writing cover file: cover too large: wrote {} bytes", written_)));
        }
        return true;
    }

    Result<std::string> finish() {
        if (error_) return *error_;
        if (!file_ || written_ == 0) return internal("writing cover file: empty cover");
        if (auto s = file_->commit(); !s) return s.error().wrap("writing cover file: ");
        return finalPath_;
    }

private:
    bool fail(Error error) {
        error_ = std::move(error);
        return false;
    }

    const std::string& folder_;
    const std::string& baseName_;
    std::string finalPath_;
    std::optional<support::TemporarySibling> file_;
    std::int64_t written_ = 0;
    std::optional<Error> error_;
};

}  // namespace

Result<std::string> Client::downloadCover(const std::string& address, const std::string& folder,
                                          const std::string& baseName) const {
    if (address.empty()) return internal("empty cover URL");
    // The address comes from an outside answer: nothing but the web is fetched.
    if (!net::isHttpAddress(address)) {
        std::string scheme = address.substr(0, address.find(':'));
        return internal("downloading cover: unsupported protocol scheme " + support::quoteText(scheme));
    }
    (void)ticker_.wait();
    net::HttpRequest request;
    request.url = address;
    CoverSink cover(folder, baseName);
    net::HttpOutcome outcome = http_.send(request, cover);
    if (!outcome.ok()) return outcome.failure->error.wrap("downloading cover: ");
    if (outcome.head.status != 200) {
        return internal(fmt::format("cover download failed with status {}", outcome.head.status));
    }
    return cover.finish();
}

}  // namespace auralcrate::metadata::spotify
