#include "api/admin/admin_routes.h"

#include "api/admin/admin_handlers.h"
#include "api/admin/error_report_handlers.h"
#include "api/admin/flag_review_handlers.h"
#include "api/admin/inspector_handlers.h"
#include "api/admin/library_search_handlers.h"
#include "api/admin/song_edit_handlers.h"
#include "api/admin/song_file_handlers.h"
#include "api/admin/song_review_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerAdminRoutes(http::Group& admin, AppContext& context) {
    admin.get("/settings", bind(context, handleGetSettings));
    admin.put("/settings", bind(context, handlePutSettings));
    admin.get("/stats", bind(context, handleGetStats));
    admin.post("/process", bind(context, handlePostProcess));
    admin.get("/process-status", bind(context, handleGetProcessStatus));
    admin.post("/fix-durations", bind(context, handleFixDurations));
    admin.get("/pending", bind(context, handleGetPending));
    admin.post("/pending/:id/reprocess", bind(context, handleReprocessPending));
    admin.post("/pending/:id/delete", bind(context, handleDeletePending));
    admin.post("/enrich", bind(context, handlePostEnrich));
    admin.post("/normalize", bind(context, handlePostNormalize));
    admin.post("/delete-song/:id", bind(context, handleDeleteSong));
    admin.post("/upload", bind(context, handleUploadSongs));
    admin.get("/library/search", bind(context, handleAdminLibrarySearch));
    admin.get("/overview-counts", bind(context, handleGetOverviewCounts));
    admin.get("/flags", bind(context, handleGetFlags));
    admin.post("/flags/songs/:id/resolve", bind(context, handleResolveSongFlag));
    admin.post("/flags/albums/:id/resolve", bind(context, handleResolveAlbumFlag));
    admin.post("/songs/:id/approve", bind(context, handleApproveSong));
    admin.post("/songs/:id/unapprove", bind(context, handleUnapproveSong));
    admin.get("/issues/missing-genres", bind(context, handleGetMissingGenreSongs));
    admin.post("/songs/:id/genres", bind(context, handleAdminUpdateSongGenres));
    admin.post("/songs/:id/metadata", bind(context, handleAdminUpdateSongMetadata));
    admin.post("/songs/:id/replace-audio", bind(context, handleReplaceSongAudio));
    admin.get("/debug/errors", bind(context, handleAdminGetDebugErrors));
    admin.del("/debug/errors", bind(context, handleAdminDeleteOldDebugErrors));
    admin.del("/debug/errors/:id", bind(context, handleAdminDeleteDebugError));
    admin.post("/dbg/db-query", bind(context, handleDebugDBQuery));
    admin.post("/dbg/db-delete", bind(context, handleDebugDBDelete));
}

}  // namespace auralcrate::api
