/*
 * Turns album rows into cards and cards into a JSON array. Rows that cannot be read are skipped,
 * and an empty list gives [] instead of null.
 */
#include "api/catalogue/album_cards.h"

namespace auralcrate::api {

std::vector<library::AlbumCard> readAlbumCards(const db::Rows& rows) {
    std::vector<library::AlbumCard> albums;
    for (const db::Row& row : rows.rows) {
        if (auto card = library::readAlbumCard(row)) albums.push_back(std::move(*card));
    }
    return albums;
}

nlohmann::json toJson(const std::vector<library::AlbumCard>& albums) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& album : albums) list.push_back(album.toJson());
    return list;
}

}  // namespace auralcrate::api
