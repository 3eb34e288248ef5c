// The Spotify Web API client: client-credentials sign-in, track search with
// artist genres, and album-image download.
//
// One client serves one ingest pass or enrichment run and is shared by its
// tasks. The access token lives in memory only; neither it nor the client
// secret is ever written to the log or into an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/cover_file.h"
#include "net/http_client.h"
#include "net/pacing_time.h"
#include "net/ticker.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::metadata::spotify {

inline constexpr std::string_view kDefaultAccountsUrl = "https://accounts.spotify.com";
inline constexpr std::string_view kDefaultApiUrl = "https://api.spotify.com";
inline constexpr std::chrono::seconds kDefaultTimeout{10};
inline constexpr std::chrono::milliseconds kTickInterval{200};
// A token is dropped this long before Spotify's own expiry.
inline constexpr std::int64_t kTokenExpiryMarginSeconds = 60;
inline constexpr std::size_t kMaxAnswerBytes = 2097152;  // 2 MiB of JSON
using metadata::kMaxCoverBytes;                          // the one cap of a cover file

// What a track search gives back.
struct TrackResult {
    std::string name;
    std::vector<std::string> artists;           // names, in Spotify's order
    std::vector<std::string> artistSpotifyIds;  // same order
    std::string album;
    std::string coverUrl;  // the widest album image, "" when none
    std::vector<std::string> genres;
    std::string spotifyId;
    std::string artistSpotifyId;  // the first artist's id, "" when none
    std::string previewUrl;
};

struct ClientOptions {
    std::string accountsUrl = std::string(kDefaultAccountsUrl);
    std::string apiUrl = std::string(kDefaultApiUrl);
    std::chrono::milliseconds timeout = kDefaultTimeout;  // one whole exchange
    std::chrono::milliseconds tickInterval = kTickInterval;
    net::PacingTime pacing = net::PacingTime::real();  // where the ticker reads time and sleeps
    const Clock* clock = nullptr;                      // token expiry; nullptr: the system clock
};

class Client {
public:
    Client(std::string clientId, std::string clientSecret, ClientOptions options = {});

    bool isConfigured() const { return !clientId_.empty() && !clientSecret_.empty(); }

    // The first track for the title (and artist), with the genres of the first
    // of its artists that has any; none when Spotify finds nothing.
    Result<std::optional<TrackResult>> searchTrack(std::string_view title, std::string_view artist) const;

    // Saves the image as <folder>/<baseName><ext> (".png", ".webp" or ".jpg" by
    // the answer's content type); returns the saved path. Only http and https
    // addresses are fetched, and a failure leaves an existing cover untouched.
    Result<std::string> downloadCover(const std::string& address, const std::string& folder,
                                      const std::string& baseName) const;

    // A valid access token, fetched when none is held or it has expired.
    Result<std::string> getToken() const;

    // The genres Spotify lists for the artist.
    Result<std::vector<std::string>> getArtistGenres(std::string_view artistId) const;

private:
    Result<std::string> requestToken() const;  // called with the token lock held for writing
    bool tokenValid() const;                   // the token lock must be held

    std::string clientId_;
    std::string clientSecret_;
    std::string accountsUrl_;
    std::string apiUrl_;
    const Clock& clock_;
    net::HttpClient http_;
    mutable net::Ticker ticker_;

    mutable std::shared_mutex tokenMutex_;
    mutable std::string accessToken_;
    mutable std::int64_t tokenExpiryNanos_ = 0;
};

// A client for the credentials, or none when either is empty.
std::unique_ptr<Client> newClient(std::string clientId, std::string clientSecret, ClientOptions options = {});

// Whether the client exists and holds both credentials.
inline bool isConfigured(const Client* client) {
    return client && client->isConfigured();
}

}  // namespace auralcrate::metadata::spotify
