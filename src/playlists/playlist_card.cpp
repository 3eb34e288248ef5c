/*
 * Reads a user's playlists with one statement and turns each row into a card for the JSON reply.
 * The statement joins the shared column list with a user filter and an order, and every row is
 * then read by column number. Rows that lack the expected shape are dropped instead of failing the
 * list. The cover address is built from the song id the sub-query picked, not from the stored
 * cover path.
 */
#include "playlists/playlist_card.h"

#include <fmt/format.h>

#include "playlists/cover_url.h"

namespace auralcrate::playlists {
namespace {

// The cover sub-query walks the entries in position order (the
// (playlist_id, position) index) and stops at the first ready song with a
// cover, so a long playlist costs little when its first songs have covers.
constexpr std::string_view kCardColumns =
    "SELECT p.id, p.name, p.description, p.created_at, p.sort_order, p.last_listened_at, p.pinned_at, "
    "p.default_type, "
    "(SELECT COUNT(*) FROM playlist_songs e WHERE e.playlist_id = p.id), "
    "(SELECT e.song_id FROM playlist_songs e JOIN songs s ON s.id = e.song_id "
    " WHERE e.playlist_id = p.id AND s.status = 'ready' AND COALESCE(s.cover_path, '') <> '' "
    " ORDER BY e.position LIMIT 1) "
    "FROM playlists p ";

// The indexes follow kCardColumns, so adding or moving a column there means changing them and the
// width of 10 here.
std::optional<PlaylistCard> readCard(const db::Row& row) {
    if (row.size() != 10 || row.isNull(0) || row.isNull(1)) return std::nullopt;
    PlaylistCard card;
    card.id = row.text(0);
    card.name = row.text(1);
    card.description = row.text(2);
    card.createdAt = row.integer(3);
    card.orderId = row.integer(4);
    // 0 or a negative time counts as never listened and leaves the key out of the JSON.
    if (row.integer(5) > 0) card.lastListenedAt = row.integer(5);
    card.pinnedAt = row.optInteger(6);
    if (auto type = row.optText(7); type && !type->empty()) card.defaultType = std::move(*type);
    card.songCount = row.integer(8);
    if (auto song = row.optText(9); song && !song->empty()) card.coverUrl = coverUrlOf(*song);
    return card;
}

}  // namespace

nlohmann::json PlaylistCard::toJson() const {
    nlohmann::json out = {
        {"id", id},
        {"name", name},
        {"description", description},
        {"createdAt", createdAt},
        {"songCount", songCount},
        {"orderId", orderId},
    };
    if (lastListenedAt) out["lastListenedAt"] = *lastListenedAt;
    if (pinnedAt) out["pinnedAt"] = *pinnedAt;
    if (defaultType) out["defaultType"] = *defaultType;
    if (coverUrl) out["coverUrl"] = *coverUrl;
    return out;
}

nlohmann::json toJson(const std::vector<PlaylistCard>& cards) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& card : cards) out.push_back(card.toJson());
    return out;
}

Result<std::vector<PlaylistCard>> listPlaylistCards(db::Executor& db, const std::string& userId) {
    // "p.pinned_at IS NULL" is 0 for pinned rows and 1 for the others, so pinned ones sort first.
    // Among the others pinned_at is NULL throughout, which leaves sort_order to decide.
    auto rows = db.query(fmt::format("{} WHERE p.user_id = ? AND {} "
                                     "ORDER BY p.pinned_at IS NULL, p.pinned_at, p.sort_order, p.created_at",
                                     kCardColumns, kListedPlaylistFilter),
                         {userId});
    if (!rows) return rows.error();
    std::vector<PlaylistCard> cards;
    cards.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) {
        if (auto card = readCard(row)) cards.push_back(std::move(*card));
    }
    return cards;
}

}  // namespace auralcrate::playlists
