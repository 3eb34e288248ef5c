// Album cards as JSON lists.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "api/helpers.h"
#include "db/database.h"

namespace auralcrate::api {

// The cards of the readable rows of a kAlbumCardSelect statement, in row order.
std::vector<AlbumCard> readAlbumCards(const db::Rows& rows);

nlohmann::json toJson(const std::vector<AlbumCard>& albums);

}  // namespace auralcrate::api
