#include "api/catalogue/album_cards.h"

namespace auralcrate::api {

std::vector<AlbumCard> readAlbumCards(const db::Rows& rows) {
    std::vector<AlbumCard> albums;
    for (const db::Row& row : rows.rows) {
        if (auto card = readAlbumCard(row)) albums.push_back(std::move(*card));
    }
    return albums;
}

nlohmann::json toJson(const std::vector<AlbumCard>& albums) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& album : albums) list.push_back(album.toJson());
    return list;
}

}  // namespace auralcrate::api
