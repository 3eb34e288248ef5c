/*
 * Takes uploaded audio into the unprocessed folder, replaces the audio of one song, and deletes
 * songs with their files. The two upload routes parse a multipart form and hand its parts to the
 * ingest code; a plain upload can succeed for some files and fail for others, while a replacement
 * handles a single file through a temporary one. Replacing and deleting share an order: look up
 * the old audio path, change the song, then drop the kept descriptor of that path. Only after that
 * is the outcome reported.
 */
#include "api/admin/song_file_handlers.h"

#include <string>
#include <vector>

#include "api/error_reply.h"
#include "config/settings.h"
#include "http/multipart.h"
#include "http/open_files.h"
#include "ingest/replace_audio.h"
#include "ingest/upload_files.h"
#include "library/delete_song.h"
#include "library/deleted_sources.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

using http::Response;

// The unprocessed folder is shared with the ingest pass, like the library's folders.
constexpr mode_t kUploadFolderMode = 0755;

nlohmann::json nameList(const std::vector<std::string>& names) {
    // Starts as an explicit array, so that no names give [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names) list.push_back(name);
    return list;
}

// The stored audio path of the song; empty when there is none.
std::string storedAudioPath(AppContext& ctx, const std::string& songId) {
    auto row = ctx.db.queryRow("SELECT processed_path FROM songs WHERE id = ?", {songId});
    // A failed query, like a missing song, gives an empty path, which letGoOfSentAudio ignores.
    if (!row || !row->has_value()) return {};
    return (*row)->text(0);
}

// The file sending keeps descriptors of files it sent, and a kept descriptor
// keeps a removed file's disk space taken: the old audio is let go at once.
void letGoOfSentAudio(const std::string& path) {
    if (!path.empty()) http::OpenFiles::shared().forget(path);
}

}  // namespace

Response handleUploadSongs(AppContext& ctx, http::Request& request) {
    config::Settings settings;
    // The settings name the target folder, so a failed read must stop here; going on would store
    // the files in the default folder.
    if (Status read = ctx.settings.get(settings); !read)
        return errorReply(internal("failed to load settings"), read.error());
    if (auto made = support::makeDirectories(settings.unprocessedDir, kUploadFolderMode); !made) {
        log::printf("Upload: {}", made.error().message);
        return errorReply(internal("failed to prepare upload directory"));
    }
    auto parts = http::parseMultipartForm(request.header("Content-Type"), request.body.view());
    if (!parts) return errorReply(invalid("invalid upload"));

    std::vector<ingest::UploadedFile> files;
    // Both field names are accepted, and the parts under "files" are listed ahead of those under
    // "file", whatever their order in the form.
    for (const char* field : {"files", "file"}) {
        for (const http::MultipartPart* part : http::formFiles(*parts, field))
            files.push_back({*part->filename, part->data});
    }
    // A form that parses but holds no file part under either name is refused here.
    if (files.empty()) return errorReply(invalid("file is required"));

    // An upload of a deleted song's file asks for the song back: its kept
    // source is forgotten once the file is written, and before it is there
    // under its name for a pass to meet; a file that could not be written
    // forgets nothing.
    auto forgetDeletedSources = [&](std::string_view content) -> Status {
        // Works from the file's content and not its name, so a renamed copy of a deleted song's
        // file can still bring the song back.
        auto forgotten = library::forgetDeletedSourcesOf(ctx.db, content);
        if (!forgotten) {
            log::printf("Upload: cannot forget the deleted sources of an uploaded file: {}",
                        forgotten.error().message);
            // The client gets a general message; the database's own error goes to the log only.
            return internal("failed to save the upload");
        }
        // The count matters for the log alone: an upload that matches no deleted song succeeds
        // just the same.
        if (*forgotten > 0)
            log::printf("Upload: an uploaded file brings back {} deleted song(s)", *forgotten);
        return {};
    };
    const ingest::StoredUploads stored =
        ingest::storeUploads(settings.unprocessedDir, files, ctx.clock.nowSeconds(), forgetDeletedSources);
    nlohmann::json errors = nlohmann::json::array();
    // The two lists run in parallel: reasons[i] explains failed[i], so they must stay equally long
    // and in the same order.
    for (std::size_t i = 0; i < stored.failed.size(); ++i)
        errors.push_back({{"file", stored.failed[i]}, {"error", stored.reasons[i]}});
    // The status is 200 even when files failed, so a client has to read the lists. Three files of
    // which one fails give two names in "saved", one in "failed" and one entry in "errors".
    return Response::json(200, nlohmann::json{{"success", true},
                                              {"saved", nameList(stored.saved)},
                                              {"failed", nameList(stored.failed)},
                                              {"errors", std::move(errors)}});
}

Response handleReplaceSongAudio(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    auto parts = http::parseMultipartForm(request.header("Content-Type"), request.body.view());
    if (!parts) return errorReply(invalid("file is required"));
    const auto files = http::formFiles(*parts, "file");
    if (files.empty()) return errorReply(invalid("file is required"));
    // Only the first "file" part is used; further ones are ignored.
    const http::MultipartPart& file = *files.front();

    // Removed again on every way out of this handler.
    auto temporary = ingest::TemporaryUpload::create(ingest::replacementExtension(*file.filename));
    if (!temporary) {
        log::printf("Replace audio: {}", temporary.error().message);
        return errorReply(internal("failed to prepare temp file"), temporary.error());
    }
    // The upload has to be on disk before the replacement, which takes a path and not the bytes.
    if (auto saved = temporary->write(file.data); !saved) {
        log::printf("Replace audio: {}", saved.error().message);
        return errorReply(internal("failed to save upload"), saved.error());
    }
    config::Settings settings;
    if (Status read = ctx.settings.get(settings); !read)
        return errorReply(internal("failed to load settings"), read.error());

    const media::NormalizationSettings normalization{settings.normalizationEnabled, settings.targetLufs,
                                                     settings.truePeakLimit};
    // Must be read before the replacement, after which the row may name another file.
    const std::string oldAudio = storedAudioPath(ctx, songId);
    auto replaced = ingest::replaceSongAudio(
        ctx.db, songId, temporary->path(), static_cast<int>(settings.opusKbps),
        settings.reconvertOpus ? ingest::ReconvertOpus::Yes : ingest::ReconvertOpus::No, normalization,
        ctx.clock);
    // Done before the result is checked, so the descriptor is dropped after a failed replacement
    // too. An unneeded drop is harmless to the song, as only the kept descriptor goes.
    letGoOfSentAudio(oldAudio);
    if (!replaced) return errorReply(internal(replaced.error().message));
    return Response::json(200, nlohmann::json{{"success", true}});
}

Response handleDeleteSong(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid id"));
    // Must come before the deletion, since the path is found through the song's row.
    const std::string audio = storedAudioPath(ctx, songId);
    const Status deleted = library::deleteSongByID(ctx.db, songId, library::DeleteFiles::Remove);
    // Also runs when the deletion reports an error, which is why the status is held and tested
    // only afterwards.
    letGoOfSentAudio(audio);
    if (!deleted) return errorReply(internal(deleted.error().message));
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace auralcrate::api
