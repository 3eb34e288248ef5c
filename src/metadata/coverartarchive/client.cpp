/*
 * Fetches one release's front cover over HTTP and saves it with an extension chosen from the
 * answer's Content-Type. downloadFrontCover() makes the folder, waits its turn at the limiter,
 * then sends the request with a CoverFile as the sink for the body. The CoverFile calls
 * extensionFor() when the head of a 200 answer arrives, and its finish() is reached only for that
 * status.
 */
#include "metadata/coverartarchive/client.h"

#include <fmt/format.h>

#include "metadata/cover_file.h"
#include "net/http_client.h"
#include "net/url.h"
#include "support/file_operations.h"
#include "support/quote_text.h"
#include "support/unicode_text.h"

namespace auralcrate::metadata::coverartarchive {
namespace {

constexpr mode_t kFolderMode = 0755;

// A slash is among the refused characters, so mediaTypeOf() rejects a second one: "image/a/b"
// leaves "a/b" for this check.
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

// Only images are kept; the extension follows the media type.
Result<std::string> extensionFor(const std::string& contentType) {
    // A malformed Content-Type comes back as "", which fails the prefix test and is refused just
    // like text/html.
    const std::string mediaType = mediaTypeOf(contentType);
    if (!mediaType.starts_with("image/")) {
        return internal("coverartarchive unexpected content-type " + support::quoteText(contentType));
    }
    return extensionForMediaType(mediaType);
}

CoverFileWording wording() {
    CoverFileWording texts;
    texts.declaredTooLarge = "coverartarchive response too large: {} bytes";
    texts.writtenTooLarge = "coverartarchive response too large: wrote {} bytes";
    texts.empty = "coverartarchive empty response";
    return texts;
}

}  // namespace

net::IntervalLimiter& processLimiter() {
    // Built on the first call, which C++ makes thread-safe, and kept until the process ends.
    static net::IntervalLimiter limiter(kRequestInterval);
    return limiter;
}

std::string mediaTypeOf(std::string_view contentType) {
    // Without a semicolon find() gives npos and substr() keeps the whole value.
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

// limiter_ is a reference, so a limiter passed in the options has to outlive the client. Trailing
// slashes are cut from the base URL because the request path brings its own.
Client::Client(ClientOptions options)
    : baseUrl_(std::move(options.baseUrl)),
      userAgent_(options.userAgent.empty() ? std::string(support::kUserAgent) : std::move(options.userAgent)),
      http_(options.timeout),
      limiter_(options.limiter ? *options.limiter : processLimiter()),
      sleeper_(options.sleeper ? std::move(options.sleeper) : net::Sleeper(net::sleepWithin)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

Result<std::string> Client::downloadFrontCover(std::string_view releaseId, const std::string& folder,
                                               const std::string& baseName) const {
    std::string id = text::trimSpace(releaseId);
    if (id.empty()) return internal("empty release mbid");
    // Done before waiting at the limiter, so an unusable folder costs no request.
    if (auto s = support::makeDirectories(folder, kFolderMode); !s) return s.error();

    net::HttpRequest request;
    // The id comes from an outside answer: escaped, it cannot leave its path segment.
    request.url = baseUrl_ + "/release/" + net::pathSegmentEscape(id) + "/front-500";
    request.headers = {{"User-Agent", userAgent_}};

    auto unlimited = net::TimeBudget::unlimited();
    if (auto s = limiter_.wait(unlimited); !s) return s.error();
    // The folder exists already: made before the request.
    CoverFile cover(folder, baseName, extensionFor, wording(), false);
    net::HttpOutcome outcome = http_.send(request, cover);
    if (!outcome.ok()) return outcome.failure->error;

    long status = outcome.head.status;
    // The sleep only holds back the caller: nothing is retried, and the 429 is still returned as
    // an error below, whatever the sleeper reports. A Retry-After of 120 seconds is cut to 30.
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
