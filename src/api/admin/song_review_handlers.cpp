/*
 * Marks a song as approved or puts it back to unreviewed. Approving writes the song's review
 * columns and resolves its pending flags in one transaction, with one timestamp for both. The flag
 * update is assembled from the columns found in the database, so it also works where the flags
 * table or some of its columns are absent. Taking an approval back is a single statement on the
 * song and leaves its flags as they are.
 */
#include "api/admin/song_review_handlers.h"

#include <string>

#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/schema_checks.h"

namespace auralcrate::api {
namespace {

using http::Response;

bool songExists(db::Executor& db, const std::string& songId) {
    auto row = db.queryRow("SELECT COUNT(*) FROM songs WHERE id = ?", {songId});
    // COUNT(*) yields a row even for an unknown id, so the number has to be tested and not just
    // the row's presence. A failed query reads as a missing song.
    return row && row->has_value() && (*row)->integer(0) > 0;
}

// The pending flags of the song become resolved as "approved"; the statement
// sets only the resolution columns this database has.
Status resolveFlagsByApproval(db::Executor& tx, const std::string& songId, const std::string& userId,
                              std::int64_t now) {
    // Without the table there is nothing to resolve, and the approval goes on.
    if (!tableExists(tx, "song_flags")) return {};
    // This assignment is always present, so each optional one can start with a comma.
    std::string assignments = "status = 'resolved'";
    db::Params params;
    // Each placeholder and its value must be added together, as values are bound by position. With
    // both columns the values are now, userId, songId; with neither, songId alone.
    if (columnExists(tx, "song_flags", "resolved_at")) {
        assignments += ", resolved_at = ?";
        params.emplace_back(now);
    }
    if (columnExists(tx, "song_flags", "resolved_by")) {
        assignments += ", resolved_by = ?";
        params.emplace_back(userId);
    }
    if (columnExists(tx, "song_flags", "resolution_action"))
        assignments += ", resolution_action = 'approved'";
    // Goes last because its placeholder stands in the WHERE clause, after all the assignments.
    params.emplace_back(songId);
    auto updated =
        tx.exec("UPDATE song_flags SET " + assignments + " WHERE song_id = ? AND status = 'pending'", params);
    if (!updated) return updated.error();
    return {};
}

// The approval and the resolution of the song's flags land together.
Status approve(AppContext& ctx, const std::string& songId, const std::string& userId) {
    const std::int64_t now = ctx.clock.nowSeconds();
    auto tx = ctx.db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto updated =
        tx->exec("UPDATE songs SET review_status = 'approved', reviewed_at = ?, reviewed_by = ? WHERE id = ?",
                 {now, userId, songId});
    if (!updated) return updated.error();
    // Runs on the open transaction, not on the database, and an error returns before the commit.
    if (auto resolved = resolveFlagsByApproval(*tx, songId, userId, now); !resolved) return resolved;
    return tx->commit();
}

}  // namespace

Response handleApproveSong(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    // An UPDATE that matches no row is no error, so without this check an unknown id would be
    // answered with success.
    if (!songExists(ctx.db, songId)) return errorReply(notFound("song not found"));
    if (Status approved = approve(ctx, songId, currentUser(request).id); !approved)
        return errorReply(internal("failed to approve song"), approved.error());
    return Response::json(200, nlohmann::json{{"success", true}});
}

Response handleUnapproveSong(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    if (!songExists(ctx.db, songId)) return errorReply(notFound("song not found"));
    // Clears the time and the reviewer along with the status, so no trace of the approval stays in
    // the song's row.
    auto updated = ctx.db.exec(
        "UPDATE songs SET review_status = 'unreviewed', reviewed_at = NULL, reviewed_by = NULL WHERE id = ?",
        {songId});
    if (!updated) return errorReply(internal("failed to unapprove song"), updated.error());
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace auralcrate::api
