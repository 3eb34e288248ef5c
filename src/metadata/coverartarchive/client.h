// The Cover Art Archive client: downloads the front cover of a release into an
// album folder, written atomically.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/cover_file.h"
#include "net/http_client.h"
#include "net/interval_limiter.h"
#include "net/time_budget.h"
#include "support/result.h"
#include "support/version.h"

namespace auralcrate::metadata::coverartarchive {

inline constexpr std::string_view kDefaultBaseUrl = "https://coverartarchive.org";
inline constexpr std::chrono::seconds kDefaultTimeout{20};
inline constexpr std::chrono::milliseconds kRequestInterval{500};
using metadata::kMaxCoverBytes;  // the one cap of a cover file
// A 429's Retry-After is slept at most this long, so one answer cannot park an ingest slot for hours.
inline constexpr std::chrono::seconds kMaxRetryAfterSleep{30};

// The process-wide pacing of Cover Art Archive requests, shared by every
// client and task: one request every half second; the first goes at once.
net::IntervalLimiter& processLimiter();

struct ClientOptions {
    std::string userAgent;                                // "" sends support::kUserAgent
    std::string baseUrl = std::string(kDefaultBaseUrl);   // tests point it at a local server
    std::chrono::milliseconds timeout = kDefaultTimeout;  // one whole exchange
    net::IntervalLimiter* limiter = nullptr;              // nullptr: processLimiter()
    net::Sleeper sleeper;                                 // empty: really sleep out Retry-After
};

class Client {
public:
    explicit Client(ClientOptions options = {});

    // Saves the release's 500-pixel front cover as <folder>/<baseName><ext>
    // (".png", ".webp" or ".jpg" by the answer's content type), creating the
    // folder; returns the saved path. A failure leaves no file behind and an
    // existing cover untouched.
    Result<std::string> downloadFrontCover(std::string_view releaseId, const std::string& folder,
                                           const std::string& baseName) const;

private:
    std::string baseUrl_;
    std::string userAgent_;
    net::HttpClient http_;
    net::IntervalLimiter& limiter_;
    net::Sleeper sleeper_;
};

// The media type of a Content-Type value: without parameters, lower-cased; ""
// when the value is not of the form type/subtype.
std::string mediaTypeOf(std::string_view contentType);

// ".png" for image/png, ".webp" for image/webp, ".jpg" for any other type.
std::string extensionForMediaType(std::string_view mediaType);

}  // namespace auralcrate::metadata::coverartarchive
