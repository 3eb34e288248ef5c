/*
 * Builds the MusicBrainz search and artist look-up requests and hands them to the executor, which
 * does the pacing, the retries and the JSON parsing. Inputs are trimmed first, and a blank title
 * or id returns an empty optional before anything is sent. The parsed answer then goes through the
 * decoders, so a caller must tell apart three outcomes: an error, success without a value, and a
 * value.
 */
#include "metadata/musicbrainz/client.h"

#include "metadata/musicbrainz/ratelimit.h"
#include "net/url.h"
#include "support/unicode_text.h"

namespace auralcrate::metadata::musicbrainz {
namespace {

// The request paths start with a slash, so a base address ending in "//" loses both here and the
// joined address has just one.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string userAgentOrDefault(const std::string& userAgent) {
    return userAgent.empty() ? std::string(support::kUserAgent) : userAgent;
}

// The joiner depends on whether query already holds text, so the first clause gets none: title Abc
// and artist X give recording:"Abc" AND artist:"X".
void appendClause(std::string& query, std::string_view field, std::string_view value) {
    if (!query.empty()) query += " AND ";
    query += field;
    query += ":\"";
    query += escapeLucene(value);
    query += '"';
}

}  // namespace

std::string escapeLucene(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // Either character would otherwise end or alter the quoted phrase. One pass over the input
        // keeps the added backslashes from being escaped again: a"b becomes a\"b.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string buildRecordingQuery(std::string_view title, std::string_view artist, std::string_view album) {
    std::string query;
    appendClause(query, "recording", title);
    if (!artist.empty()) appendClause(query, "artist", artist);
    if (!album.empty()) appendClause(query, "release", album);
    return query;
}

// Members are initialised in declaration order, so userAgent_ is ready when the executor copies
// it. The executor keeps the limiter by reference, so one given in the options must outlive the
// client.
Client::Client(ClientOptions options)
    : baseUrl_(withoutTrailingSlash(std::move(options.baseUrl))),
      userAgent_(userAgentOrDefault(options.userAgent)),
      executor_(options.timeout, userAgent_, options.limiter ? *options.limiter : processLimiter(),
                options.sleeper ? std::move(options.sleeper) : net::Sleeper(net::sleepWithin)) {}

Result<std::optional<Recording>> Client::searchRecording(const net::TimeBudget& budget,
                                                         std::string_view title, std::string_view artist,
                                                         std::string_view album) const {
    std::string trimmedTitle = text::trimSpace(title);
    if (trimmedTitle.empty()) return std::optional<Recording>();
    std::string clauses = buildRecordingQuery(trimmedTitle, text::trimSpace(artist), text::trimSpace(album));

    // Only the first hit is used below, so only one is asked for. This encoding is for the URL and
    // comes on top of the Lucene escaping inside the clauses.
    std::string query = net::formEncode(
        {{"query", clauses}, {"limit", "1"}, {"inc", "artist-credits+releases"}, {"fmt", "json"}});
    auto answer = executor_.getJson(baseUrl_ + "/ws/2/recording?" + query, budget);
    if (!answer) return answer.error();
    auto recordings = decodeRecordingSearch(*answer);
    if (!recordings) return recordings.error().wrap("decode musicbrainz json: ");
    if (recordings->empty()) return std::optional<Recording>();
    return std::optional<Recording>(std::move(recordings->front()));
}

Result<std::optional<Artist>> Client::lookupArtist(const net::TimeBudget& budget, std::string_view id) const {
    std::string trimmedId = text::trimSpace(id);
    if (trimmedId.empty()) return std::optional<Artist>();
    std::string query = net::formEncode({{"inc", "tags+genres"}, {"fmt", "json"}});
    auto answer = executor_.getJson(
        baseUrl_ + "/ws/2/artist/" + net::pathSegmentEscape(trimmedId) + "?" + query, budget);
    if (!answer) return answer.error();
    auto artist = decodeArtist(*answer);
    if (!artist) return artist.error().wrap("decode musicbrainz json: ");
    return std::optional<Artist>(std::move(artist).value());
}

}  // namespace auralcrate::metadata::musicbrainz
