/*
 * Changes where a playlist stands by rewriting sort_order or pinned_at. Both entry points open an
 * immediate transaction and read the playlist's row for this user before they write. A reorder
 * then takes one of two forms: an index move renumbers the whole movable list, while a single step
 * swaps two values. The two helpers commit the caller's transaction themselves, and when there is
 * nothing to move they return success without a commit, having written nothing.
 */
#include "playlists/playlist_order.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "playlists/ownership.h"
#include "playlists/playlist_card.h"

namespace auralcrate::playlists {
namespace {

constexpr const char* kCannotReorderPinned = "cannot reorder pinned playlist";
constexpr const char* kNegativePosition = "newPosition must be >= 0";
constexpr const char* kBadDirection = "direction must be 'up' or 'down'";

enum class Direction { Up, Down };

// The ids of the unpinned playlists the list shows, in their shown order.
Result<std::vector<std::string>> movableList(db::Executor& tx, const std::string& userId) {
    // Filter and order have to match what listPlaylistCards shows for unpinned playlists, because
    // a move's index refers to that list.
    auto rows =
        tx.query(fmt::format("SELECT id FROM playlists WHERE user_id = ? AND pinned_at IS NULL AND {} "
                             "ORDER BY sort_order, created_at",
                             kListedPlaylistFilter),
                 {userId});
    if (!rows) return rows.error();
    std::vector<std::string> ids;
    ids.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) ids.push_back(row.text(0));
    return ids;
}

Status moveToIndex(db::Transaction& tx, const std::string& userId, const std::string& playlistId,
                   std::int64_t newPosition) {
    if (newPosition < 0) return invalid(kNegativePosition);
    auto list = movableList(tx, userId);
    if (!list) return list.error();
    if (list->empty()) return {};
    const auto found = std::find(list->begin(), list->end(), playlistId);
    // The caller has found the playlist to be owned and unpinned, but a generated one is not in
    // this list and ends here as not found.
    if (found == list->end()) return notFound(kPlaylistNotFound);
    const auto current = found - list->begin();
    // An index past the end means the last place: in a list of 4, newPosition 9 becomes 3.
    const auto target = std::min<std::int64_t>(newPosition, static_cast<std::int64_t>(list->size()) - 1);
    if (target == current) return {};

    list->erase(found);
    // The target is the index after the removal, so one insert serves both directions. In A B C D,
    // moving A to 2 gives B C A D, and moving D to 1 gives A D B C.
    list->insert(list->begin() + target, playlistId);
    // Every listed, unpinned playlist gets its index as sort_order, which also removes gaps and
    // equal values among them. Pinned and generated playlists keep theirs.
    for (std::size_t index = 0; index < list->size(); ++index) {
        auto written = tx.exec("UPDATE playlists SET sort_order = ? WHERE id = ? AND user_id = ?",
                               {static_cast<std::int64_t>(index), (*list)[index], userId});
        if (!written) return written.error();
    }
    return tx.commit();
}

// Swaps sort_order with the nearest unpinned playlist strictly above or below;
// generated playlists count as neighbours, so the shown order may stay.
Status moveOneStep(db::Transaction& tx, const std::string& userId, const std::string& playlistId,
                   std::int64_t sortOrder, Direction direction) {
    // Up looks for the greatest smaller value, down for the least greater one. Playlists that
    // share the moved one's own value are passed over: with orders 1, 3, 3, 6 a step down from 3
    // swaps with the 6.
    const char* sql = direction == Direction::Up
                          ? "SELECT id, sort_order FROM playlists WHERE user_id = ? AND pinned_at IS NULL "
                            "AND sort_order < ? ORDER BY sort_order DESC, created_at DESC LIMIT 1"
                          : "SELECT id, sort_order FROM playlists WHERE user_id = ? AND pinned_at IS NULL "
                            "AND sort_order > ? ORDER BY sort_order, created_at LIMIT 1";
    auto neighbour = tx.queryRow(sql, {userId, sortOrder});
    if (!neighbour) return neighbour.error();
    if (!neighbour->has_value()) return {};
    const std::string neighbourId = (*neighbour)->text(0);
    const std::int64_t neighbourOrder = (*neighbour)->integer(1);
    // Each row gets the other's old value: a playlist at 5 with its neighbour at 3 is written as 3
    // and the neighbour as 5. Both values were read beforehand, so the first write does not affect
    // the second.
    for (const auto& [id, order] :
         {std::pair{playlistId, neighbourOrder}, std::pair{neighbourId, sortOrder}}) {
        auto written =
            tx.exec("UPDATE playlists SET sort_order = ? WHERE id = ? AND user_id = ?", {order, id, userId});
        if (!written) return written.error();
    }
    return tx.commit();
}

}  // namespace

Status reorderPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId,
                       const PlaylistMove& move) {
    // Immediate mode shuts out other writers before the first read, so the orders read here still
    // hold when they are rewritten.
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto row = tx->queryRow("SELECT sort_order, pinned_at FROM playlists WHERE id = ? AND user_id = ?",
                            {playlistId, userId});
    if (!row) return row.error();
    if (!row->has_value()) return notFound(kPlaylistNotFound);
    if (!(*row)->isNull(1)) return invalid(kCannotReorderPinned);
    // An index decides alone; the direction beside it is not even checked.
    if (move.newPosition) return moveToIndex(*tx, userId, playlistId, *move.newPosition);
    if (move.direction != "up" && move.direction != "down") return invalid(kBadDirection);
    return moveOneStep(*tx, userId, playlistId, (*row)->integer(0),
                       move.direction == "up" ? Direction::Up : Direction::Down);
}

Status pinPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId, bool pinned,
                   std::int64_t now) {
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto row =
        tx->queryRow("SELECT pinned_at FROM playlists WHERE id = ? AND user_id = ?", {playlistId, userId});
    if (!row) return row.error();
    if (!row->has_value()) return notFound(kPlaylistNotFound);
    // A playlist that is already pinned takes neither branch and only reaches the commit.
    // sort_order is left alone in each case, so an unpinned playlist returns to the place that its
    // kept value gives it.
    if (!pinned) {
        auto cleared = tx->exec("UPDATE playlists SET pinned_at = NULL WHERE id = ? AND user_id = ?",
                                {playlistId, userId});
        if (!cleared) return cleared.error();
    } else if ((*row)->isNull(0)) {
        auto set = tx->exec("UPDATE playlists SET pinned_at = ? WHERE id = ? AND user_id = ?",
                            {now, playlistId, userId});
        if (!set) return set.error();
    }
    return tx->commit();
}

}  // namespace auralcrate::playlists
