#include "maintenance/enrich_selection.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "maintenance/enrich.h"
#include "support/log.h"
#include "support/quote_text.h"
#include "support/unicode_text.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::string_view kSongsQuery = R"sql(
SELECT s.id, s.title, s.artist, s.album, s.processed_path, s.cover_path,
       s.musicbrainz_recording_id, s.musicbrainz_release_id,
       EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id),
       EXISTS (SELECT 1 FROM song_artists sa JOIN artist_genres ag ON ag.artist_id = sa.artist_id
               WHERE sa.song_id = s.id),
       s.album_id
FROM songs s
WHERE s.status = 'ready'
)sql";

// The columns read as plain texts; a NULL in any of them makes the row
// unreadable. The MusicBrainz ids and the album id may be NULL.
constexpr std::size_t kTextColumns = 6;

// Why the row cannot be read as a song, in the words the scan of such a row
// reports, or none when it can.
std::optional<std::string> nullTextColumn(const db::Rows& rows, const db::Row& row) {
    for (std::size_t i = 0; i < kTextColumns; ++i) {
        if (!row.isNull(i)) continue;
        return fmt::format(
            "sql: Scan error on column index {}, name {}: converting NULL to string is unsupported", i,
            support::quoteText(rows.columns.at(i)));
    }
    return std::nullopt;
}

}  // namespace

bool isCoverMissing(const std::string& path) {
    auto trimmed = text::trimSpace(path);
    if (trimmed.empty() || text::toLower(trimmed) == "null") return true;
    std::error_code error;
    return !std::filesystem::exists(trimmed, error);
}

bool isBlankId(const std::string& id) {
    return text::trimSpace(id).empty();
}

Result<std::vector<SongToEnrich>> readSongsToEnrich(db::Database& db) {
    auto rows = db.query(kSongsQuery);
    if (!rows) return rows.error();
    std::vector<SongToEnrich> songs;
    songs.reserve(rows->rows.size());
    for (const auto& row : rows->rows) {
        if (auto unreadable = nullTextColumn(*rows, row)) {
            log::printf("Enrich: failed to scan song: {}", *unreadable);
            continue;
        }
        songs.push_back(SongToEnrich{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4),
                                     row.text(5), row.text(6), row.text(7), row.integer(8) != 0,
                                     row.integer(9) != 0, row.optText(10)});
    }
    return songs;
}

bool isSelectedForEnrichment(const SongToEnrich& song, const std::string& provider, const std::string& mode) {
    if (mode == kModeAll) return true;
    if (isCoverMissing(song.coverPath) || song.genresMissing()) return true;
    if (provider == kProviderSpotify) return false;
    return isBlankId(song.recordingId) || isBlankId(song.releaseId);
}

}  // namespace auralcrate::maintenance
