// Album cards as JSON lists.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "library/song_rows.h"

namespace auralcrate::api {

// The cards of the readable rows of a library::kAlbumCardSelect statement, in row order.
std::vector<library::AlbumCard> readAlbumCards(const db::Rows& rows);

nlohmann::json toJson(const std::vector<library::AlbumCard>& albums);

}  // namespace auralcrate::api
