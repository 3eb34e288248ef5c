#include "api/catalogue/flag_handlers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "api/schema_checks.h"
#include "uuidgen/uuid.h"

namespace auralcrate::api {
namespace {

using http::Response;

constexpr std::size_t kMaxReasonCodePoints = 80;
constexpr std::array<std::string_view, 3> kFlagTypes = {"metadata_issue", "audio_issue", "other"};
// The gate's row, and the row older databases kept it under.
constexpr std::array<std::string_view, 2> kGateKeys = {"allowUserFlags", "allow_user_flags"};

// What differs between flagging a song and flagging an album.
struct FlagTarget {
    std::string_view invalidId;
    std::string_view adminsOnly;
    std::string_view notFound;
    std::string_view alreadyPending;
    std::string_view table;
    std::string_view idColumn;
    std::string_view itemTable;
};

constexpr FlagTarget kSongTarget{"invalid song id",
                                 "only admins can flag songs",
                                 "song not found",
                                 "song already has a pending flag of this type",
                                 "song_flags",
                                 "song_id",
                                 "songs"};
constexpr FlagTarget kAlbumTarget{"invalid album id",
                                  "only admins can flag albums",
                                  "album not found",
                                  "album already has a pending flag of this type",
                                  "album_flags",
                                  "album_id",
                                  "albums"};

struct FlagRequest {
    std::string itemId;
    std::string flagType;
    std::string reason;
    std::string userId;
};

// Whether listeners may flag: closed only by the exact text "false". The
// legacy row counts when the current one is missing. nullopt when the rows
// cannot be read, which the caller treats as closed: a failed check must not
// grant a right.
std::optional<bool> userFlagsAllowed(db::Executor& db) {
    for (std::string_view key : kGateKeys) {
        auto row = db.queryRow("SELECT value FROM settings WHERE key = ?", {std::string(key)});
        if (!row) return std::nullopt;
        if (row->has_value()) return (*row)->text(0) != "false";
    }
    return true;
}

// Code points of well-formed UTF-8 (the JSON reader has checked it).
std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool knownFlagType(std::string_view type) {
    for (std::string_view known : kFlagTypes) {
        if (type == known) return true;
    }
    return false;
}

// The checks that need no database beyond the gate: id, gate, body, type and
// reason, in this order. The filled request, or the refusal to answer.
Result<FlagRequest> readFlagRequest(AppContext& ctx, const http::Request& request, const FlagTarget& target) {
    FlagRequest flag;
    flag.itemId = request.param("id");
    if (flag.itemId.empty()) return invalid(std::string(target.invalidId));
    const auth::User& user = currentUser(request);
    flag.userId = user.id;
    if (!user.isAdmin && userFlagsAllowed(ctx.db) != std::optional<bool>(true))
        return forbidden(std::string(target.adminsOnly));
    auto body = parseJsonBody(request);
    if (!body || !body->is_object() || !readTextField(*body, "flagType", flag.flagType) ||
        !readTextField(*body, "reason", flag.reason))
        return invalid("invalid body");
    if (!knownFlagType(flag.flagType))
        return invalid("flagType must be 'metadata_issue', 'audio_issue', or 'other'");
    if (codePoints(flag.reason) > kMaxReasonCodePoints)
        return invalid("reason must be 80 characters or less");
    return flag;
}

Error failedToCreate() {
    return internal("failed to create flag");
}

// The song's review status ("" when the column holds NULL or is missing), or
// the not-found refusal.
Result<std::string> songReviewStatus(db::Executor& tx, const std::string& songId, bool hasReviewColumn) {
    if (!hasReviewColumn) {
        auto row = tx.queryRow("SELECT COUNT(*) FROM songs WHERE id = ?", {songId});
        if (!row || !row->has_value() || (*row)->integer(0) == 0) return notFound("song not found");
        return std::string();
    }
    auto row = tx.queryRow("SELECT review_status FROM songs WHERE id = ?", {songId});
    if (!row || !row->has_value()) return notFound("song not found");
    return (*row)->text(0);
}

Status albumExists(db::Executor& tx, const std::string& albumId) {
    auto row = tx.queryRow("SELECT COUNT(*) FROM albums WHERE id = ?", {albumId});
    if (!row || !row->has_value() || (*row)->integer(0) == 0) return notFound("album not found");
    return {};
}

// A song whose flag of this type was resolved as fixed cannot get it again.
// Databases without resolution actions have no such flag; a failed count
// does not block the flag.
Status refuseFixedIssue(db::Executor& tx, const FlagRequest& flag) {
    if (!columnExists(tx, "song_flags", "resolution_action")) return {};
    auto row = tx.queryRow(
        "SELECT COUNT(*) FROM song_flags WHERE song_id = ? AND flag_type = ? AND resolution_action = 'fixed'",
        {flag.itemId, flag.flagType});
    if (row && row->has_value() && (*row)->integer(0) > 0)
        return invalid("this issue type has already been resolved for this song");
    return {};
}

// One pending flag per item and type. The count guards against twins, so a
// count that fails stops the flag instead of letting one through.
Status refuseSecondPending(db::Executor& tx, const FlagRequest& flag, const FlagTarget& target) {
    auto row = tx.queryRow(fmt::format("SELECT COUNT(*) FROM {} WHERE {} = ? AND flag_type = ? AND status = "
                                       "'pending'",
                                       target.table, target.idColumn),
                           {flag.itemId, flag.flagType});
    if (!row || !row->has_value()) return failedToCreate();
    if ((*row)->integer(0) > 0) return invalid(std::string(target.alreadyPending));
    return {};
}

Result<std::string> insertFlag(db::Executor& tx, const FlagRequest& flag, const FlagTarget& target,
                               std::int64_t now) {
    std::string id = uuidgen::generateUUID();
    auto inserted = tx.exec(fmt::format("INSERT INTO {} (id, {}, flag_type, created_by, reason, status, "
                                        "created_at) VALUES (?, ?, ?, ?, ?, 'pending', ?)",
                                        target.table, target.idColumn),
                            {id, flag.itemId, flag.flagType, flag.userId, flag.reason, now});
    if (!inserted) return failedToCreate();
    return id;
}

// The checks against stored rows, the insert and the song's review status
// run in one transaction: two flags raised at once cannot both pass the
// pending check, and a flag never lands without its song being marked.
Result<std::string> storeFlag(AppContext& ctx, const FlagRequest& flag, const FlagTarget& target) {
    auto tx = ctx.db.begin(db::Database::Mode::Immediate);
    if (!tx) return failedToCreate();
    const bool isSong = target.table == kSongTarget.table;
    const bool hasReviewColumn = isSong && columnExists(*tx, "songs", "review_status");
    std::string reviewStatus;
    if (isSong) {
        auto status = songReviewStatus(*tx, flag.itemId, hasReviewColumn);
        if (!status) return status.error();
        reviewStatus = std::move(*status);
        if (reviewStatus == "approved") return invalid("song has been approved and cannot be flagged");
        if (auto refused = refuseFixedIssue(*tx, flag); !refused) return refused.error();
    } else if (auto exists = albumExists(*tx, flag.itemId); !exists) {
        return exists.error();
    }
    if (auto refused = refuseSecondPending(*tx, flag, target); !refused) return refused.error();
    auto id = insertFlag(*tx, flag, target, ctx.clock.nowSeconds());
    if (!id) return id.error();
    if (hasReviewColumn && reviewStatus != "flagged") {
        if (!tx->exec("UPDATE songs SET review_status = 'flagged' WHERE id = ?", {flag.itemId}))
            return failedToCreate();
    }
    if (!tx->commit()) return failedToCreate();
    return id;
}

Response flagItem(AppContext& ctx, const http::Request& request, const FlagTarget& target) {
    auto flag = readFlagRequest(ctx, request, target);
    if (!flag) return errorReply(flag.error());
    auto id = storeFlag(ctx, *flag, target);
    if (!id) return errorReply(id.error());
    return Response::json(200, nlohmann::json{{"success", true}, {"flagId", *id}});
}

}  // namespace

Response handleFlagSong(AppContext& ctx, http::Request& request) {
    return flagItem(ctx, request, kSongTarget);
}

Response handleFlagAlbum(AppContext& ctx, http::Request& request) {
    return flagItem(ctx, request, kAlbumTarget);
}

}  // namespace auralcrate::api
