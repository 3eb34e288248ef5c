/*
 * Builds an artist's page from a path segment that is either an artist row's id or an artist text.
 * resolveArtist settles the name first, because songs and albums are both matched by that text,
 * not by the id. An artist without a row therefore still gets a page, only without id, image and
 * genres. A failed song query ends the request, while failed album or genre queries just leave
 * their part empty or out.
 */
#include "api/catalogue/artist_handlers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/catalogue/album_cards.h"
#include "api/catalogue/path_segment.h"
#include "api/error_reply.h"
#include "library/song_rows.h"
#include "support/log.h"
#include "support/quote_text.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

constexpr std::size_t kArtistIdLength = 36;
constexpr std::size_t kArtistIdHyphens = 4;

// What the page knows of its artist.
struct ArtistPage {
    // An absent id means that no artist row was found, and then the image is absent too.
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> imageUrl;
};

// A parameter of the shape of a generated id names an artist row.
bool looksLikeArtistId(const std::string& parameter) {
    // Only the length and the number of hyphens count, as in 8-4-4-4-12 with its 32 digits and 4
    // hyphens; neither the digits nor the hyphen positions are checked.
    return parameter.size() == kArtistIdLength &&
           static_cast<std::size_t>(std::count(parameter.begin(), parameter.end(), '-')) == kArtistIdHyphens;
}

ArtistPage pageOfRow(const db::Row& row) {
    // The select gives id, name, image_url, but the struct starts with the name, hence column 1
    // before column 0.
    ArtistPage page{row.text(1), row.text(0), std::nullopt};
    if (const std::string image = row.text(2); !image.empty()) page.imageUrl = image;
    return page;
}

constexpr std::string_view kArtistRowSelect = "SELECT id, name, image_url FROM artists WHERE ";

// The id form must name a row; the name form may have one.
Result<ArtistPage> resolveArtist(db::Executor& db, const std::string& parameter) {
    if (looksLikeArtistId(parameter)) {
        auto row = db.queryRow(fmt::format("{}id = ?", kArtistRowSelect), {parameter});
        if (!row) return row.error();
        if (!row->has_value()) return notFound("artist not found");
        return pageOfRow(**row);
    }
    auto row = db.queryRow(fmt::format("{}name = ?", kArtistRowSelect), {parameter});
    // A failed query is treated like a missing row: the page goes on with the given text as its
    // name. The id form above reports both cases as errors.
    if (row && row->has_value()) return pageOfRow(**row);
    return ArtistPage{parameter, std::nullopt, std::nullopt};
}

// The artist's genre names in name order without blank ones; nothing when
// there are none or the look-up fails.
std::optional<std::vector<std::string>> artistGenres(db::Executor& db, const std::string& artistId) {
    auto rows = db.query(
        "SELECT g.name FROM artist_genres ag JOIN genres g ON g.id = ag.genre_id WHERE ag.artist_id = ? "
        "ORDER BY g.name",
        {artistId});
    if (!rows) return std::nullopt;
    std::vector<std::string> names;
    for (const db::Row& row : rows->rows) {
        std::string name = row.text(0);
        // The test uses a trimmed copy; the name itself is kept as stored.
        if (!text::trimSpace(name).empty()) names.push_back(std::move(name));
    }
    if (names.empty()) return std::nullopt;
    return names;
}

}  // namespace

http::Response handleGetArtist(AppContext& ctx, http::Request& request) {
    const std::string parameter = decodedSegment(request, "artist");
    log::printf("getArtist: artist={}", support::quoteText(parameter));
    auto artist = resolveArtist(ctx.db, parameter);
    if (!artist) return errorReply(artist.error());

    // "+status" keeps the planner on the (artist, album, title) index, which
    // also gives the order, instead of the status index that nearly every song is in.
    auto rows = ctx.db.query(fmt::format("SELECT {} FROM songs WHERE artist = ? AND +status = 'ready' "
                                         "ORDER BY album, title",
                                         library::kSongItemColumns),
                             {artist->name});
    if (!rows) return errorReply(rows.error());
    std::vector<library::SongItem> songs;
    std::vector<std::string> ids;
    for (const db::Row& row : rows->rows) {
        auto song = library::scanSongForAutoplay(row);
        if (!song) continue;
        // The songs were selected by this artist's name, so they can all take the page's id
        // without a join.
        if (artist->id && !artist->id->empty()) song->artistUuid = *artist->id;
        // Both lists grow in the same step after the skip above, so ids[i] stays the id of
        // songs[i] for the batch calls below.
        ids.push_back(song->id);
        songs.push_back(std::move(*song));
    }

    std::vector<library::AlbumCard> albums;
    if (auto cards = ctx.db.query(
            fmt::format("{} WHERE a.artist = ? GROUP BY a.id", library::kAlbumCardSelect), {artist->name})) {
        albums = readAlbumCards(*cards);
        // The page's name replaces whatever artist text the card was read with, so all albums here
        // show the same artist.
        for (auto& card : albums) card.artist = artist->name;
    }
    library::addArtistsToSongsBatch(ctx.db, songs, ids);
    library::addGenresToSongsBatch(ctx.db, songs, ids);

    // songCount is the number of songs actually sent: if 12 rows match and one cannot be read, it
    // is 11.
    nlohmann::json reply = {
        {"name", artist->name},
        {"songs", toJson(songs)},
        {"albums", toJson(albums)},
        {"songCount", songs.size()},
    };
    // Unknown values leave their keys out instead of sending null, so clients must test whether
    // the key is there.
    if (artist->id) {
        reply["id"] = *artist->id;
        if (artist->imageUrl) reply["imageUrl"] = *artist->imageUrl;
        if (auto genres = artistGenres(ctx.db, *artist->id)) reply["genres"] = *genres;
    }
    return http::Response::json(200, reply);
}

}  // namespace auralcrate::api
