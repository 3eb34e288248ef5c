// Administrator routes over songs' files: uploads into the unprocessed folder,
// replacing a song's audio, deleting a song with its files.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/admin/upload: the multipart form's "files" and "file" parts are
// stored in the unprocessed folder; no ingest pass is started.
http::Response handleUploadSongs(AppContext& ctx, http::Request& request);

// POST /api/admin/songs/:id/replace-audio: the form's "file" becomes the
// song's audio; the request waits for the transcode and the measurements.
http::Response handleReplaceSongAudio(AppContext& ctx, http::Request& request);

// POST /api/admin/delete-song/:id: the song's row and files.
http::Response handleDeleteSong(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
