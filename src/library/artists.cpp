/*
 * Records artists, albums and genres by name and links them to songs. The public functions come in
 * pairs: the Database form opens and commits its own transactions, the Transaction form works
 * inside the caller's and leaves the commit to it. Both forms meet in shared helpers, where an
 * artist goes through recordArtist, has its id read back and gets its genres linked before
 * linkSongToArtist ties it to the song. Names are the keys throughout: an insert that finds the
 * name taken is ignored, and the stored row's id is used.
 */
#include "library/artists.h"

#include <algorithm>
#include <array>
#include <set>

#include "db/genres.h"
#include "db/value_list.h"
#include "library/no_rows.h"
#include "support/clock.h"
#include "support/log.h"
#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::library {
namespace {

// Replaced by "|" in this order; each includes its blanks and is matched
// case-sensitively, so "Feat." or "Xander" never split a name.
constexpr std::array<std::string_view, 10> kArtistSeparators = {" feat. ", " feat ", " ft. ", " ft ", " & ",
                                                                " / ",     " x ",    " X ",   "; ",   ", "};

// For a look-up that succeeds but finds nothing right after the row was inserted or found to
// exist.
Error noRows() {
    return internal(std::string(kNoRowsText));
}

// The id of the genre of that canonical name, inserted when new.
Result<std::string> ensureGenre(db::Executor& executor, const std::string& canonical) {
    // When the name is already stored the insert is ignored and the new UUID is dropped, so the id
    // has to be read back by name.
    auto inserted = executor.exec("INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)",
                                  {uuidgen::generateUUID(), canonical});
    if (!inserted) return inserted.error();
    auto row = executor.queryRow("SELECT id FROM genres WHERE name = ?", {canonical});
    if (!row) return row.error();
    if (!row->has_value()) return noRows();
    return (*row)->text(0);
}

// Links each genre that has a canonical name to the owner through the given
// insert ("owner id, genre id, source"), then maps it to the top genres, all on
// the caller's transaction.
Status linkGenres(db::Executor& executor, std::string_view linkSql, const std::string& ownerId,
                  const std::vector<std::string>& genres, const std::string& source) {
    for (const auto& genre : genres) {
        std::string canonical = db::canonicalizeGenre(genre);
        // A genre without a canonical name is passed over, and the rest of the list is still
        // linked.
        if (canonical.empty()) continue;
        auto genreId = ensureGenre(executor, canonical);
        if (!genreId) return genreId.error();
        auto linked = executor.exec(linkSql, {ownerId, *genreId, source});
        if (!linked) return linked.error();
        db::mapGenreToTop(executor, *genreId, canonical);
    }
    return {};
}

// NULL for a missing selection or a blank field.
db::Value descriptiveValue(const std::optional<MusicBrainzSelectedArtist>& selected,
                           std::string MusicBrainzSelectedArtist::*field) {
    if (!selected || text::trimSpace((*selected).*field).empty()) return nullptr;
    return (*selected).*field;
}

// '' for a missing selection or a blank field, so that COALESCE(NULLIF(?, ''),
// column) keeps the column.
std::string replacementValue(const std::optional<MusicBrainzSelectedArtist>& selected,
                             std::string MusicBrainzSelectedArtist::*field) {
    return selected ? text::trimSpace((*selected).*field) : std::string();
}

// Inserts the artist if the name is new, then updates the row by name, whether new or old. An
// empty id never overwrites a stored one: a row with Spotify id s1, recorded again with only
// MusicBrainz id m1, ends up with both. The descriptive fields of an existing row change only when
// a MusicBrainz id comes with them.
Status recordArtist(db::Executor& tx, const std::string& name, const std::string& spotifyId,
                    const std::string& musicBrainzId,
                    const std::optional<MusicBrainzSelectedArtist>& selected) {
    using S = MusicBrainzSelectedArtist;
    const std::int64_t now = unixNow();
    auto inserted = tx.exec(
        "INSERT OR IGNORE INTO artists (id, name, spotify_id, musicbrainz_id, musicbrainz_sort_name, "
        "musicbrainz_disambiguation, musicbrainz_type, musicbrainz_country, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {uuidgen::generateUUID(), name, spotifyId, musicBrainzId, descriptiveValue(selected, &S::sortName),
         descriptiveValue(selected, &S::disambiguation), descriptiveValue(selected, &S::type),
         descriptiveValue(selected, &S::country), now});
    if (!inserted) return inserted.error();
    // The two id updates are independent, so a call that carries both ids runs both.
    if (!spotifyId.empty()) {
        auto updated = tx.exec("UPDATE artists SET spotify_id = ?, updated_at = ? WHERE name = ?",
                               {spotifyId, now, name});
        if (!updated) return updated.error();
    }
    if (!musicBrainzId.empty()) {
        // NULLIF turns an empty string into NULL and COALESCE then falls back to the column, so a
        // selection with a country but no type replaces the country and keeps the stored type.
        auto updated = tx.exec(
            "UPDATE artists SET musicbrainz_id = ?, "
            "musicbrainz_sort_name = COALESCE(NULLIF(?, ''), musicbrainz_sort_name), "
            "musicbrainz_disambiguation = COALESCE(NULLIF(?, ''), musicbrainz_disambiguation), "
            "musicbrainz_type = COALESCE(NULLIF(?, ''), musicbrainz_type), "
            "musicbrainz_country = COALESCE(NULLIF(?, ''), musicbrainz_country), "
            "updated_at = ? WHERE name = ?",
            {musicBrainzId, replacementValue(selected, &S::sortName),
             replacementValue(selected, &S::disambiguation), replacementValue(selected, &S::type),
             replacementValue(selected, &S::country), now, name});
        if (!updated) return updated.error();
    }
    // With no id to store, the row is still marked as updated now.
    if (spotifyId.empty() && musicBrainzId.empty()) {
        auto updated = tx.exec("UPDATE artists SET updated_at = ? WHERE name = ?", {now, name});
        if (!updated) return updated.error();
    }
    return {};
}

Status linkSongToArtist(db::Executor& database, const std::string& songId, const std::string& artistId,
                        std::size_t position) {
    // Position 0 is the primary artist. REPLACE lets a repeated link take the new position: an
    // artist moved from place 0 to place 2 loses the primary mark.
    auto linked = database.exec(
        "INSERT OR REPLACE INTO song_artists (song_id, artist_id, is_primary, position) VALUES (?, ?, ?, ?)",
        {songId, artistId, std::int64_t{position == 0 ? 1 : 0}, static_cast<std::int64_t>(position)});
    if (!linked) return linked.error();
    return {};
}

// The artist's id after recording it, on the caller's open transaction.
Result<std::string> upsertArtistOn(db::Executor& tx, const std::string& name, const std::string& spotifyId,
                                   const std::string& musicBrainzId,
                                   const std::optional<MusicBrainzSelectedArtist>& selected,
                                   const std::vector<std::string>& genres) {
    if (auto recorded = recordArtist(tx, name, spotifyId, musicBrainzId, selected); !recorded) {
        return recorded.error();
    }
    // The id comes from the table because the UUID offered by recordArtist is not used when the
    // name already exists.
    auto row = tx.queryRow("SELECT id FROM artists WHERE name = ?", {name});
    if (!row) return row.error();
    if (!row->has_value()) return noRows();
    std::string artistId = (*row)->text(0);
    if (!genres.empty()) {
        // Genres count as MusicBrainz ones only when a MusicBrainz id came without a Spotify id.
        // With both ids, or with neither, they are stored under the Spotify source.
        std::string source =
            !musicBrainzId.empty() && spotifyId.empty() ? kGenreSourceMusicBrainz : kGenreSourceSpotify;
        auto linked = linkGenres(
            tx, "INSERT OR IGNORE INTO artist_genres (artist_id, genre_id, source) VALUES (?, ?, ?)",
            artistId, genres, source);
        if (!linked) return linked.error();
    }
    return artistId;
}

// Handle is the Database (one transaction per artist) or a Transaction.
template <typename Handle>
Status linkNamedArtists(Handle& database, const std::string& songId, const std::vector<std::string>& names,
                        const std::vector<std::string>& spotifyIds, const std::vector<std::string>& genres) {
    // The type of Handle picks the upsertArtistWithIDs overload. With a Database each artist is
    // committed before its link is written, so an error at the third name leaves the first two
    // recorded and linked; with a Transaction the caller decides what becomes of them.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Ids pair with names by index, and a shorter id list is allowed: three names with one id
        // give the id to the first and an empty string, which keeps any stored id, to the others.
        const std::string spotifyId = i < spotifyIds.size() ? spotifyIds[i] : std::string();
        // The genres go to the first artist alone, the one linked as primary.
        auto artistId = upsertArtistWithIDs(database, names[i], spotifyId, "", std::nullopt,
                                            i == 0 ? genres : std::vector<std::string>{});
        if (!artistId) return artistId.error().wrap("upsert artist " + names[i] + ": ");
        if (auto linked = linkSongToArtist(database, songId, *artistId, i); !linked) {
            return linked.error().wrap("link song " + songId + " to artist " + *artistId + ": ");
        }
    }
    return {};
}

// Works like linkNamedArtists, with the order of the credits giving the positions. No Spotify id
// is passed, so a stored one stays, and no genres are passed either: the tags of a credit are not
// read here. An empty song id or credit list is a success that writes nothing.
template <typename Handle>
Status linkCreditedArtists(Handle& database, const std::string& songId,
                           const std::vector<MbArtistCredit>& credits) {
    if (songId.empty() || credits.empty()) return {};
    for (std::size_t i = 0; i < credits.size(); ++i) {
        const auto& credit = credits[i];
        auto artistId = upsertArtistWithIDs(database, credit.name, "", credit.mbid, credit.selected, {});
        if (!artistId) return artistId.error();
        if (auto linked = linkSongToArtist(database, songId, *artistId, i); !linked) return linked;
    }
    return {};
}

// An empty source falls back to the Spotify one.
Status linkSongGenres(db::Executor& tx, const std::string& songId, const std::vector<std::string>& genres,
                      const std::string& source) {
    return linkGenres(tx, "INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (?, ?, ?)",
                      songId, genres, source.empty() ? kGenreSourceSpotify : source);
}

// What joinAlbum needs to decide whether an album keeps its artist.
struct AlbumRow {
    std::string id;
    std::string artist;
};

// Any failure of the look-up counts as not found.
std::optional<AlbumRow> lookUpAlbum(db::Executor& database, const std::string& name) {
    // Albums are matched by name alone, so the artist read here may differ from the one the caller
    // has.
    auto row = database.queryRow("SELECT id, artist FROM albums WHERE name = ?", {name});
    if (!row || !row->has_value()) return std::nullopt;
    return AlbumRow{(*row)->text(0), (*row)->text(1)};
}

// Returns the id of an existing album and settles whose it is. If the album is stored under A and
// a song by B joins it, its artist becomes kVariousArtists; a later song by C then finds that
// value and changes nothing.
std::string joinAlbum(db::Executor& database, const AlbumRow& album, const std::string& artist) {
    if (album.artist == artist || album.artist == kVariousArtists) return album.id;
    auto updated =
        database.exec("UPDATE albums SET artist = ? WHERE id = ?", {std::string(kVariousArtists), album.id});
    // A failed update is only logged, since the id is valid whatever the artist column says.
    if (!updated) {
        log::line("findOrCreateAlbum: failed to update album to Various Artists: " + updated.error().message);
    }
    return album.id;
}

}  // namespace

// Commits only after the artist row, the id look-up and the genre links have all succeeded, and
// returns the first error otherwise.
Result<std::string> upsertArtistWithIDs(db::Database& database, const std::string& name,
                                        const std::string& spotifyId, const std::string& musicBrainzId,
                                        const std::optional<MusicBrainzSelectedArtist>& selected,
                                        const std::vector<std::string>& genres) {
    auto tx = database.begin();
    if (!tx) return tx.error();
    auto artistId = upsertArtistOn(*tx, name, spotifyId, musicBrainzId, selected, genres);
    if (!artistId) return artistId.error();
    if (auto committed = tx->commit(); !committed) return committed.error();
    return artistId;
}

// Does the same work without committing, so the id returned holds only if the caller's transaction
// is committed.
Result<std::string> upsertArtistWithIDs(db::Transaction& tx, const std::string& name,
                                        const std::string& spotifyId, const std::string& musicBrainzId,
                                        const std::optional<MusicBrainzSelectedArtist>& selected,
                                        const std::vector<std::string>& genres) {
    return upsertArtistOn(tx, name, spotifyId, musicBrainzId, selected, genres);
}

// Returns the id of the album of that name, or an empty string when it could neither be found nor
// created; callers have to test for that, as no error is returned.
std::string findOrCreateAlbum(db::Executor& database, const std::string& name, const std::string& artist) {
    if (auto album = lookUpAlbum(database, name)) return joinAlbum(database, *album, artist);
    std::string id = uuidgen::generateUUID();
    auto inserted = database.exec("INSERT INTO albums (id, name, artist, created_at) VALUES (?, ?, ?, ?)",
                                  {id, name, artist, unixNow()});
    if (inserted) return id;
    // Another task may have created the album since the look-up: join it.
    if (db::isUniqueViolation(inserted.error())) {
        // If this look-up finds nothing either, control falls through to the log line with the
        // error of the insert.
        if (auto album = lookUpAlbum(database, name)) return joinAlbum(database, *album, artist);
    }
    log::line("findOrCreateAlbum: failed to create album: " + inserted.error().message);
    return "";
}

// Splits a credit line into names, keeping their order and the first spelling of names that differ
// only in case. "A feat. B & a, C" becomes "A|B|a|C" and gives A, B and C. A "|" already in the
// text splits as well.
std::vector<std::string> parseArtists(std::string_view text) {
    std::vector<std::string> names;
    if (text.empty()) return names;
    std::string joined(text);
    for (auto separator : kArtistSeparators) joined = text::replaceAll(joined, separator, "|");
    std::set<std::string> seen;
    std::size_t start = 0;
    // The last part has no "|" after it: end is then the length, and start moves one past it,
    // which ends the loop. With "A|" the final pass sees an empty part and drops it.
    while (start <= joined.size()) {
        std::size_t end = joined.find('|', start);
        if (end == std::string::npos) end = joined.size();
        std::string part = text::trimSpace(std::string_view(joined).substr(start, end - start));
        // Emptiness is tested first so that a blank part never enters seen.
        if (!part.empty() && seen.insert(text::toLower(part)).second) names.push_back(std::move(part));
        start = end + 1;
    }
    return names;
}

// Passes neither ids nor genres, so artists already stored keep their ids and have only their
// update time changed.
Status linkSongToArtists(db::Database& database, const std::string& songId,
                         const std::vector<std::string>& names) {
    return linkNamedArtists(database, songId, names, {}, {});
}

Status linkSongToArtists(db::Transaction& tx, const std::string& songId,
                         const std::vector<std::string>& names) {
    return linkNamedArtists(tx, songId, names, {}, {});
}

// Each artist gets a transaction of its own here, not the list as a whole; use the Transaction
// form when the links must stand or fall together.
Status linkSongToArtistsWithSpotify(db::Database& database, const std::string& songId,
                                    const std::vector<std::string>& names,
                                    const std::vector<std::string>& spotifyIds,
                                    const std::vector<std::string>& genres) {
    return linkNamedArtists(database, songId, names, spotifyIds, genres);
}

Status linkSongToArtistsWithSpotify(db::Transaction& tx, const std::string& songId,
                                    const std::vector<std::string>& names,
                                    const std::vector<std::string>& spotifyIds,
                                    const std::vector<std::string>& genres) {
    return linkNamedArtists(tx, songId, names, spotifyIds, genres);
}

// Each credit is committed separately, so credits handled before an error remain stored.
Status linkSongToArtistsWithMusicBrainz(db::Database& database, const std::string& songId,
                                        const std::vector<MbArtistCredit>& credits) {
    return linkCreditedArtists(database, songId, credits);
}

Status linkSongToArtistsWithMusicBrainz(db::Transaction& tx, const std::string& songId,
                                        const std::vector<MbArtistCredit>& credits) {
    return linkCreditedArtists(tx, songId, credits);
}

Status upsertSongGenres(db::Database& database, const std::string& songId,
                        const std::vector<std::string>& genres, const std::string& source) {
    // Tested before begin, so a call with nothing to link opens no transaction.
    if (songId.empty() || genres.empty()) return {};
    auto tx = database.begin();
    if (!tx) return tx.error();
    // Returning here skips the commit, so the genres of one call are committed together or not at
    // all.
    if (auto linked = linkSongGenres(*tx, songId, genres, source); !linked) return linked;
    return tx->commit();
}

Status upsertSongGenres(db::Transaction& tx, const std::string& songId,
                        const std::vector<std::string>& genres, const std::string& source) {
    if (songId.empty() || genres.empty()) return {};
    return linkSongGenres(tx, songId, genres, source);
}

Result<std::map<std::string, std::vector<SongArtistRef>>> getSongArtistsBatch(
    db::Executor& database, const std::vector<std::string>& songIds) {
    // A song without linked artists gets no entry, so callers must look ids up with find or accept
    // a missing key.
    std::map<std::string, std::vector<SongArtistRef>> bySong;
    // The list is one parameter however long it is, and IN meets a song once
    // however often the list names it.
    auto rows =
        database.query(std::string("SELECT sa.song_id, a.id, a.name, sa.is_primary FROM song_artists sa "
                                   "JOIN artists a ON a.id = sa.artist_id WHERE sa.song_id IN ") +
                           db::kValueList + " ORDER BY sa.song_id, sa.is_primary DESC, sa.position ASC",
                       {db::valueList(songIds)});
    if (!rows) return rows.error();
    for (const auto& row : rows->rows) {
        // Rows arrive with the primary artist first and the others by position, and appending
        // keeps that order within each song.
        bySong[row.text(0)].push_back(SongArtistRef{row.text(1), row.text(2), row.integer(3) == 1});
    }
    return bySong;
}

}  // namespace auralcrate::library
