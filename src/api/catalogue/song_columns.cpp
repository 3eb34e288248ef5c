/*
 * Cuts the leading song columns out of a wider row for the shared scanner.
 */
#include "api/catalogue/song_columns.h"

#include <vector>

namespace auralcrate::api {
namespace {

// Must equal the number of columns in kSongItemColumnsOfS.
constexpr std::size_t kSongItemColumnCount = 9;

}  // namespace

std::optional<library::SongItem> scanLeadingSong(const db::Row& row) {
    std::vector<db::Value> songColumns;
    for (std::size_t i = 0; i < kSongItemColumnCount && i < row.size(); ++i)
        songColumns.push_back(row.value(i));
    return library::scanSongForAutoplay(db::Row(std::move(songColumns)));
}

}  // namespace auralcrate::api
