/*
 * Ties each administrator path and HTTP method to the handler that answers it. Every entry gives a
 * path relative to the group, a body limit and a handler bound to the shared application context,
 * so the handlers themselves hold no state between requests here. A new route needs its handler
 * declared in one of the included headers with the same context and request parameters as the
 * others.
 */
#include "api/admin/admin_routes.h"

#include "api/admin/admin_handlers.h"
#include "api/admin/error_report_handlers.h"
#include "api/admin/flag_review_handlers.h"
#include "api/admin/inspector_handlers.h"
#include "api/admin/library_search_handlers.h"
#include "api/admin/song_edit_handlers.h"
#include "api/admin/song_file_handlers.h"
#include "api/admin/song_review_handlers.h"
#include "api/body_limits.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerAdminRoutes(http::Group& admin, AppContext& context) {
    admin.get("/settings", kNoBody, bind(context, handleGetSettings));
    admin.put("/settings", kSmallJsonBody, bind(context, handlePutSettings));
    admin.get("/stats", kNoBody, bind(context, handleGetStats));
    admin.post("/process", kNoBody, bind(context, handlePostProcess));
    admin.get("/process-status", kNoBody, bind(context, handleGetProcessStatus));
    admin.post("/fix-durations", kNoBody, bind(context, handleFixDurations));
    admin.get("/pending", kNoBody, bind(context, handleGetPending));
    // The name after the colon is the key the handler passes to request.param, so renaming it here
    // means changing the handler too.
    admin.post("/pending/:id/reprocess", kSmallJsonBody, bind(context, handleReprocessPending));
    admin.post("/pending/:id/delete", kNoBody, bind(context, handleDeletePending));
    admin.post("/enrich", kNoBody, bind(context, handlePostEnrich));
    admin.post("/normalize", kNoBody, bind(context, handlePostNormalize));
    admin.post("/delete-song/:id", kNoBody, bind(context, handleDeleteSong));
    // Uploading songs and replacing a song's audio are the two routes that take the audio upload
    // limit.
    admin.post("/upload", kAudioUploadBody, bind(context, handleUploadSongs));
    admin.get("/library/search", kNoBody, bind(context, handleAdminLibrarySearch));
    admin.get("/overview-counts", kNoBody, bind(context, handleGetOverviewCounts));
    admin.get("/flags", kNoBody, bind(context, handleGetFlags));
    // Songs and albums have separate paths because their flags live in separate tables. The action
    // to record comes in the JSON body, hence the small JSON limit.
    admin.post("/flags/songs/:id/resolve", kSmallJsonBody, bind(context, handleResolveSongFlag));
    admin.post("/flags/albums/:id/resolve", kSmallJsonBody, bind(context, handleResolveAlbumFlag));
    admin.post("/songs/:id/approve", kNoBody, bind(context, handleApproveSong));
    admin.post("/songs/:id/unapprove", kNoBody, bind(context, handleUnapproveSong));
    admin.get("/issues/missing-genres", kNoBody, bind(context, handleGetMissingGenreSongs));
    admin.post("/songs/:id/genres", kSmallJsonBody, bind(context, handleAdminUpdateSongGenres));
    admin.post("/songs/:id/metadata", kSmallJsonBody, bind(context, handleAdminUpdateSongMetadata));
    admin.post("/songs/:id/replace-audio", kAudioUploadBody, bind(context, handleReplaceSongAudio));
    admin.get("/debug/errors", kNoBody, bind(context, handleAdminGetDebugErrors));
    // Without an id this prunes by age, taken from the query string. The route below, with an id,
    // deletes a single event.
    admin.del("/debug/errors", kNoBody, bind(context, handleAdminDeleteOldDebugErrors));
    admin.del("/debug/errors/:id", kNoBody, bind(context, handleAdminDeleteDebugError));
    admin.post("/dbg/db-query", kStatementBody, bind(context, handleDebugDBQuery));
    admin.post("/dbg/db-delete", kStatementBody, bind(context, handleDebugDBDelete));
}

}  // namespace auralcrate::api
