/*
 * Signs in to Spotify with client credentials and uses the token for track search and artist
 * genres. A search waits for the ticker, gets a token and sends its request, then asks for genres
 * artist by artist until one has some, so a single search can take several ticks. The token and
 * its expiry are shared by all callers and guarded by tokenMutex_: a valid token is read under a
 * shared lock and renewed under an exclusive one.
 */
#include "metadata/spotify/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "metadata/spotify/answers.h"
#include "metadata/spotify/exchange.h"
#include "net/url.h"

namespace auralcrate::metadata::spotify {
namespace {

// Longest token lifetime taken literally; keeps the expiry arithmetic in range.
constexpr std::int64_t kMaxTokenLifetimeSeconds = 366LL * 24 * 60 * 60;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The paths added later start with a slash, so trailing ones are removed to avoid doubling it.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The address of the first image with the greatest width above 0.
std::string widestImage(const std::vector<Image>& images) {
    const Image* best = nullptr;
    for (const auto& image : images) {
        // The strict comparison keeps the earlier of two equally wide images: widths 300, 640, 640
        // pick the second. When no width is above 0, best stays null and the result is empty.
        if (image.width > 0 && (!best || image.width > best->width)) best = &image;
    }
    return best ? best->url : std::string();
}

// What an error answer says, without what went over the read limit.
std::string bodyText(const Answer& answer) {
    return answer.body.substr(0, kMaxAnswerBytes);
}

}  // namespace

// The clock is kept by reference, so one given in the options must outlive the client.
Client::Client(std::string clientId, std::string clientSecret, ClientOptions options)
    : clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      accountsUrl_(withoutTrailingSlash(std::move(options.accountsUrl))),
      apiUrl_(withoutTrailingSlash(std::move(options.apiUrl))),
      clock_(options.clock ? *options.clock : SystemClock::instance()),
      http_(options.timeout),
      ticker_(options.tickInterval, std::move(options.pacing)) {}

// The credentials are tested before they are moved from. The null result works with the free
// isConfigured, which reports false for it.
std::unique_ptr<Client> newClient(std::string clientId, std::string clientSecret, ClientOptions options) {
    if (clientId.empty() || clientSecret.empty()) return nullptr;
    return std::make_unique<Client>(std::move(clientId), std::move(clientSecret), std::move(options));
}

// The safety margin was already taken off when the expiry was stored, so a plain comparison is
// enough here.
bool Client::tokenValid() const {
    return !accessToken_.empty() && clock_.nowNanos() < tokenExpiryNanos_;
}

Result<std::string> Client::getToken() const {
    {
        // A shared lock lets callers with a valid token go through side by side. The block ends
        // before the exclusive lock is taken, because a std::shared_mutex cannot be upgraded and
        // locking it again in the same thread could deadlock.
        std::shared_lock read(tokenMutex_);
        if (tokenValid()) return accessToken_;
    }
    // Held during the request: concurrent callers wait for its outcome instead of asking again.
    std::unique_lock write(tokenMutex_);
    // Another caller may have renewed the token between the two locks; without this second test
    // each waiting caller would send its own request.
    if (tokenValid()) return accessToken_;
    return requestToken();
}

// Stores the token and its expiry only after the status, the parse and the decode have all passed,
// so a failure leaves the held values as they were.
Result<std::string> Client::requestToken() const {
    net::HttpRequest request;
    request.method = "POST";
    request.url = accountsUrl_ + "/api/token";
    request.body = net::formEncode({{"grant_type", "client_credentials"}});
    request.headers = {{"Authorization", "Basic " + base64(clientId_ + ":" + clientSecret_)},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    auto answer = exchange(http_, request);
    if (!answer) return answer.error().wrap("requesting token: ");
    if (answer->head.status != 200) {
        return internal(
            fmt::format("token request failed with status {}: {}", answer->head.status, bodyText(*answer)));
    }
    auto parsed = parseAnswer(*answer);
    if (!parsed) return parsed.error().wrap("decoding token response: ");
    auto token = decodeToken(*parsed);
    if (!token) return token.error().wrap("decoding token response: ");

    // An expires_in of 3600 makes the token valid here for 3540 seconds. With a value from 0 to 60
    // the lifetime is zero or less: this caller still gets the token, but the next one asks for a
    // new one.
    std::int64_t lifetime = std::min(token->expiresIn, kMaxTokenLifetimeSeconds) - kTokenExpiryMarginSeconds;
    accessToken_ = token->accessToken;
    tokenExpiryNanos_ = clock_.nowNanos() + lifetime * kNanosPerSecond;
    return accessToken_;
}

Result<std::optional<TrackResult>> Client::searchTrack(std::string_view title,
                                                       std::string_view artist) const {
    // The constructor accepts empty credentials, unlike newClient, so a client built directly is
    // stopped here before it takes a tick.
    if (!isConfigured()) return internal("spotify client not configured");
    (void)ticker_.wait();
    // Fetched after the pacing wait, so that the wait cannot use up what is left of the token's
    // life.
    auto token = getToken();
    if (!token) return token.error().wrap("getting access token: ");

    // The filters are joined as plain text and escaped together below: title Abc and artist X give
    // "track:Abc artist:X".
    std::string text = "track:" + std::string(title);
    if (!artist.empty()) text += " artist:" + std::string(artist);
    net::HttpRequest request;
    request.url = apiUrl_ + "/v1/search?q=" + net::queryEscape(text) + "&type=track&limit=1";
    request.headers = {{"Authorization", "Bearer " + *token}};
    auto answer = exchange(http_, request);
    if (!answer) return answer.error().wrap("executing search request: ");

    long status = answer->head.status;
    // The wait is reported to the caller, not slept out here.
    if (status == 429) {
        return internal(
            fmt::format("rate limited, retry after {} seconds", answer->head.header("Retry-After")));
    }
    if (status != 200)
        return internal(fmt::format("search failed with status {}: {}", status, bodyText(*answer)));
    auto parsed = parseAnswer(*answer);
    if (!parsed) return parsed.error().wrap("decoding search response: ");
    auto tracks = decodeSearch(*parsed);
    if (!tracks) return tracks.error().wrap("decoding search response: ");
    if (tracks->empty()) return std::optional<TrackResult>();

    const Track& track = tracks->front();
    TrackResult result;
    result.name = track.name;
    // Both lists grow together, so the same index means the same artist in each; an empty id is
    // kept to preserve that.
    for (const auto& a : track.artists) {
        result.artists.push_back(a.name);
        result.artistSpotifyIds.push_back(a.id);
    }
    result.album = track.albumName;
    result.coverUrl = widestImage(track.albumImages);
    result.spotifyId = track.id;
    result.artistSpotifyId = track.artists.empty() ? std::string() : track.artists.front().id;
    result.previewUrl = track.previewUrl;
    // Each non-empty id costs a tick and a request, so the loop stops at the first artist with
    // genres. An empty id fails without a request and is passed over; if no artist has genres, the
    // list stays empty.
    for (const auto& id : result.artistSpotifyIds) {
        // An artist whose genres cannot be read is passed over: the search still counts.
        auto genres = getArtistGenres(id);
        if (genres && !genres->empty()) {
            result.genres = std::move(genres).value();
            break;
        }
    }
    return std::optional<TrackResult>(std::move(result));
}

Result<std::vector<std::string>> Client::getArtistGenres(std::string_view artistId) const {
    // Tested before the wait, so a missing id costs neither a tick nor a token request.
    if (artistId.empty()) return invalid("empty artist id");
    (void)ticker_.wait();
    auto token = getToken();
    if (!token) return token.error();

    net::HttpRequest request;
    // The id comes from an outside answer: escaped, it cannot leave its path segment.
    request.url = apiUrl_ + "/v1/artists/" + net::pathSegmentEscape(artistId);
    request.headers = {{"Authorization", "Bearer " + *token}};
    auto answer = exchange(http_, request);
    if (!answer) return answer.error();
    if (answer->head.status != 200) {
        return internal(fmt::format("artist request failed with status {}", answer->head.status));
    }
    auto parsed = parseAnswer(*answer);
    if (!parsed) return parsed.error();
    return decodeArtistGenres(*parsed);
}

}  // namespace auralcrate::metadata::spotify
