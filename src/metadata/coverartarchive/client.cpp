#include "metadata/coverartarchive/client.h"

#include <fmt/format.h>

#include <optional>

#include "net/http_client.h"
#include "net/url.h"
#include "support/atomic_file.h"
#include "support/file_operations.h"
#include "support/quote_text.h"
#include "support/unicode_text.h"

namespace auralcrate::metadata::coverartarchive {
namespace {

constexpr mode_t kFolderMode = 0755;

bool isTokenText(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (c <= ' ' || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Streams a 200 answer into a temporary file beside the cover, after checking
// what the head declares; any other answer is not read.
class CoverSink final : public net::BodySink {
public:
    CoverSink(const std::string& folder, const std::string& baseName)
        : folder_(folder), baseName_(baseName) {}

    bool onHead(const net::ResponseHead& head) override {
        if (head.status != 200) return false;
        if (head.contentLength && *head.contentLength > kMaxCoverBytes) {
            return fail(fmt::format("coverartarchive response too large: {} bytes", *head.contentLength));
        }
        std::string contentType = head.header("Content-Type");
        std::string mediaType = mediaTypeOf(contentType);
        if (!mediaType.starts_with("image/")) {
            return fail("coverartarchive unexpected content-type " + support::quoteText(contentType));
        }
        finalPath_ = folder_ + "/" + baseName_ + extensionForMediaType(mediaType);
        auto file = support::TemporarySibling::create(finalPath_);
        if (!file) {
            error_ = file.error();
            return false;
        }
        file_.emplace(std::move(file).value());
        return true;
    }

    bool onData(std::string_view chunk) override {
        std::int64_t room = kMaxCoverBytes + 1 - written_;
        std::string_view part =
            chunk.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, chunk.size())));
        if (auto s = support::writeAll(file_->fd(), part, file_->path()); !s) {
            error_ = s.error();
            return false;
        }
        written_ += static_cast<std::int64_t>(part.size());
        if (written_ > kMaxCoverBytes) {
            return fail(fmt::format("coverartarchive response too large: wrote {} bytes", written_));
        }
        return true;
    }

    // Moves the complete file into place and returns its path.
    Result<std::string> finish() {
        if (error_) return *error_;
        if (!file_ || written_ == 0) return internal("coverartarchive empty response");
        if (auto s = file_->commit(); !s) return s.error();
        return finalPath_;
    }

private:
    bool fail(std::string message) {
        error_ = internal(std::move(message));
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

net::IntervalLimiter& processLimiter() {
    static net::IntervalLimiter limiter(kRequestInterval);
    return limiter;
}

std::string mediaTypeOf(std::string_view contentType) {
    std::string type = text::trimSpace(contentType.substr(0, contentType.find(';')));
    auto slash = type.find('/');
    if (slash == std::string::npos || !isTokenText(type.substr(0, slash)) ||
        !isTokenText(type.substr(slash + 1))) {
        return "";
    }
    return text::toLower(type);
}

std::string extensionForMediaType(std::string_view mediaType) {
    if (mediaType == "image/png") return ".png";
    if (mediaType == "image/webp") return ".webp";
    return ".jpg";
}

Client::Client(ClientOptions options)
    : baseUrl_(std::move(options.baseUrl)),
      userAgent_(options.userAgent.empty() ? std::string(kDefaultUserAgent) : std::move(options.userAgent)),
      http_(options.timeout),
      limiter_(options.limiter ? *options.limiter : processLimiter()),
      sleeper_(options.sleeper ? std::move(options.sleeper) : net::Sleeper(net::sleepWithin)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

Result<std::string> Client::downloadFrontCover(std::string_view releaseId, const std::string& folder,
                                               const std::string& baseName) const {
    std::string id = text::trimSpace(releaseId);
    if (id.empty()) return internal("empty release mbid");
    if (auto s = support::makeDirectories(folder, kFolderMode); !s) return s.error();

    net::HttpRequest request;
    // The id comes from an outside answer: escaped, it cannot leave its path segment.
    request.url = baseUrl_ + "/release/" + net::pathSegmentEscape(id) + "/front-500";
    request.headers = {{"User-Agent", userAgent_}};

    auto unlimited = net::TimeBudget::unlimited();
    if (auto s = limiter_.wait(unlimited); !s) return s.error();
    CoverSink cover(folder, baseName);
    net::HttpOutcome outcome = http_.send(request, cover);
    if (!outcome.ok()) return outcome.failure->error;

    long status = outcome.head.status;
    if (status == 429) {
        std::int64_t seconds = net::retryAfterSeconds(outcome.head);
        if (seconds > 0) {
            auto sleepFor =
                std::min<std::chrono::seconds>(std::chrono::seconds(seconds), kMaxRetryAfterSleep);
            (void)sleeper_(sleepFor, unlimited);
        }
    }
    if (status != 200) return internal(fmt::format("coverartarchive http {}", status));
    return cover.finish();
}

}  // namespace auralcrate::metadata::coverartarchive
