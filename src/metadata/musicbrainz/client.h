// The MusicBrainz web service client: recording search and artist look-up.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/musicbrainz/answers.h"
#include "metadata/musicbrainz/executor.h"
#include "net/interval_limiter.h"
#include "net/time_budget.h"
#include "support/result.h"
#include "support/version.h"

namespace auralcrate::metadata::musicbrainz {

inline constexpr std::string_view kDefaultBaseUrl = "https://musicbrainz.org";
inline constexpr std::chrono::seconds kDefaultTimeout{15};

struct ClientOptions {
    std::string userAgent;                                // "" sends support::kUserAgent
    std::string baseUrl = std::string(kDefaultBaseUrl);   // tests point it at a local server
    std::chrono::milliseconds timeout = kDefaultTimeout;  // one whole exchange
    net::IntervalLimiter* limiter = nullptr;              // nullptr: the process-wide pacing
    net::Sleeper sleeper;                                 // empty: really sleep out Retry-After
};

class Client {
public:
    explicit Client(ClientOptions options = {});

    // The first hit for the title (and the artist and album when given), or
    // none; an empty title gives none without a request.
    Result<std::optional<Recording>> searchRecording(const net::TimeBudget& budget, std::string_view title,
                                                     std::string_view artist, std::string_view album) const;

    // The artist with its tags and genres; an empty id gives none without a request.
    Result<std::optional<Artist>> lookupArtist(const net::TimeBudget& budget, std::string_view id) const;

    const std::string& userAgent() const { return userAgent_; }

private:
    std::string baseUrl_;
    std::string userAgent_;
    Executor executor_;
};

// Lucene phrase escaping: a backslash becomes two, then a double quotation mark
// gets a backslash before it; nothing else changes.
std::string escapeLucene(std::string_view value);

// The search query: "recording", "artist" and "release" phrase clauses (the
// last two only when given), joined by " AND ". Values must be trimmed.
std::string buildRecordingQuery(std::string_view title, std::string_view artist, std::string_view album);

}  // namespace auralcrate::metadata::musicbrainz
