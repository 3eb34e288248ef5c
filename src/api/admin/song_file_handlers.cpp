#include "api/admin/song_file_handlers.h"

#include <string>
#include <vector>

#include "config/settings.h"
#include "http/multipart.h"
#include "ingest/upload_files.h"
#include "processor/delete_song.h"
#include "processor/fileutil.h"
#include "processor/replace_audio.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

using http::Response;

// The unprocessed folder is shared with the ingest pass, like the library's folders.
constexpr mode_t kUploadFolderMode = 0755;

nlohmann::json nameList(const std::vector<std::string>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names) list.push_back(name);
    return list;
}

}  // namespace

Response handleAdminUploadSong(AppContext& ctx, http::Request& request) {
    config::Settings settings;
    if (!ctx.settings.get(settings)) return Response::jsonError(500, "failed to load settings");
    if (auto made = processor::makeDirectories(settings.unprocessedDir, kUploadFolderMode); !made) {
        log::printf("Upload: {}", made.error().message);
        return Response::jsonError(500, "failed to prepare upload directory");
    }
    auto parts = http::parseMultipartForm(request.header("Content-Type"), request.body.view());
    if (!parts) return Response::jsonError(400, "invalid upload");

    std::vector<ingest::UploadedFile> files;
    for (const char* field : {"files", "file"}) {
        for (const http::MultipartPart* part : http::formFiles(*parts, field))
            files.push_back({*part->filename, part->data});
    }
    if (files.empty()) return Response::jsonError(400, "file is required");

    const ingest::StoredUploads stored =
        ingest::storeUploads(settings.unprocessedDir, files, ctx.clock.nowSeconds());
    return Response::json(
        200, nlohmann::json{
                 {"success", true}, {"saved", nameList(stored.saved)}, {"failed", nameList(stored.failed)}});
}

Response handleAdminReplaceSongAudio(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return Response::jsonError(400, "invalid song id");
    auto parts = http::parseMultipartForm(request.header("Content-Type"), request.body.view());
    if (!parts) return Response::jsonError(400, "file is required");
    const auto files = http::formFiles(*parts, "file");
    if (files.empty()) return Response::jsonError(400, "file is required");
    const http::MultipartPart& file = *files.front();

    // Removed again on every way out of this handler.
    auto temporary = ingest::TemporaryUpload::create(ingest::replacementExtension(*file.filename));
    if (!temporary) {
        log::printf("Replace audio: {}", temporary.error().message);
        return Response::jsonError(500, "failed to prepare temp file");
    }
    if (auto saved = temporary->write(file.data); !saved) {
        log::printf("Replace audio: {}", saved.error().message);
        return Response::jsonError(500, "failed to save upload");
    }
    config::Settings settings;
    if (!ctx.settings.get(settings)) return Response::jsonError(500, "failed to load settings");

    const processor::NormalizationSettings normalization{settings.normalizationEnabled, settings.targetLufs,
                                                         settings.truePeakLimit};
    auto replaced = processor::replaceSongAudio(
        ctx.db, songId, temporary->path(), static_cast<int>(settings.opusKbps),
        settings.reconvertOpus ? processor::ReconvertOpus::Yes : processor::ReconvertOpus::No, normalization,
        ctx.clock);
    if (!replaced) return Response::jsonError(500, replaced.error().message);
    return Response::json(200, nlohmann::json{{"success", true}});
}

Response handleAdminDeleteSong(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return Response::jsonError(400, "invalid id");
    if (auto deleted = processor::deleteSongByID(ctx.db, songId, processor::DeleteFiles::Remove); !deleted)
        return Response::jsonError(500, deleted.error().message);
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace auralcrate::api
