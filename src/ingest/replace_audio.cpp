#include "ingest/replace_audio.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "ingest/walk.h"
#include "media/audio.h"
#include "media/stored_loudness.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::ingest {
namespace {

// Beside the processed file, ending in ".opus" so that the transcoder still
// picks the Opus container from the name.
constexpr std::string_view kTemporarySuffix = ".tmp.opus";

struct SongAudio {
    std::string title;
    std::string artist;
    std::string album;
    std::string processedPath;
};

Result<SongAudio> readSongAudio(db::Database& db, const std::string& songId) {
    auto row = db.queryRow("SELECT title, artist, album, processed_path FROM songs WHERE id = ?", {songId});
    if (!row) return row.error();
    if (!row->has_value()) return notFound("song not found");
    const auto& r = **row;
    SongAudio song{r.text(0), r.text(1), r.text(2), r.text(3)};
    if (song.processedPath.empty()) return internal("processed path missing for song");
    return song;
}

// The temporary file of one replacement; removed unless it was moved into place.
class TemporaryAudio {
public:
    explicit TemporaryAudio(std::string path) : path_(std::move(path)) {}
    ~TemporaryAudio() {
        if (!moved_) std::remove(path_.c_str());
    }
    TemporaryAudio(const TemporaryAudio&) = delete;
    TemporaryAudio& operator=(const TemporaryAudio&) = delete;

    const std::string& path() const { return path_; }

    Status moveOnto(const std::string& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            return support::pathError("rename " + path_, target, errno).wrap("replace output: ");
        moved_ = true;
        return {};
    }

private:
    std::string path_;
    bool moved_ = false;
};

// Writes the new audio into target; gives its length in whole seconds (a
// copy's as decoded: its last page may claim another).
Result<std::int64_t> writeNewAudio(const SongAudio& song, const std::string& newFilePath,
                                   const std::string& target, int opusKbps, ReconvertOpus reconvert) {
    if (lowerExtension(newFilePath) == ".opus" && reconvert == ReconvertOpus::No) {
        auto stored = media::storeOpusAsItIs(newFilePath, target, song.title, song.artist, song.album);
        if (!stored) return stored.error();
        return *stored / 1000;
    }
    auto transcoded =
        media::transcodeToOpus(newFilePath, target, opusKbps, song.title, song.artist, song.album);
    if (!transcoded) return transcoded.error().wrap("transcode: ");
    auto duration = media::getDuration(target);
    if (!duration) return duration.error().wrap("duration: ");
    return *duration;
}

struct MeasuredLoudness {
    media::StoredLoudness values;
    std::int64_t normalizedAt = 0;
};

MeasuredLoudness measureLoudness(const std::string& path, const media::NormalizationSettings& normalization,
                                 const Clock& clock) {
    if (!normalization.enabled) return {};
    auto info = media::analyzeLoudness(path);
    if (!info) {
        log::printf("ReplaceSongAudio: loudness analysis failed for {}: {}", path, info.error().message);
        return {};
    }
    return {media::storedLoudness(*info), clock.nowSeconds()};
}

}  // namespace

Status replaceSongAudio(db::Database& db, const std::string& songId, const std::string& newFilePath,
                        int opusKbps, ReconvertOpus reconvert,
                        const media::NormalizationSettings& normalization, const Clock& clock) {
    auto song = readSongAudio(db, songId);
    if (!song) return song.error();

    // Everything is checked on the temporary file, so a failed upload never
    // takes the place of the song's good audio.
    TemporaryAudio temporary(song->processedPath + std::string(kTemporarySuffix));
    auto duration = writeNewAudio(*song, newFilePath, temporary.path(), opusKbps, reconvert);
    if (!duration) return duration.error();
    auto loudness = measureLoudness(temporary.path(), normalization, clock);

    // The row changes and the file moves together: the update is committed only
    // once the new audio is in place, so a failed move leaves the old values.
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error().wrap("update song metadata: ");
    auto updated = tx->exec(
        "UPDATE songs SET duration = ?, lufs_integrated = ?, lufs_true_peak = ?, normalized_at = ? WHERE id "
        "= ?",
        {*duration, loudness.values.integratedLufs, loudness.values.truePeak, loudness.normalizedAt, songId});
    if (!updated) return updated.error().wrap("update song metadata: ");
    // Deleted meanwhile: putting the file back would leave audio without a song.
    if (*updated == 0) return notFound("song not found");
    if (auto moved = temporary.moveOnto(song->processedPath); !moved) return moved;
    if (auto committed = tx->commit(); !committed) return committed.error().wrap("update song metadata: ");
    return {};
}

}  // namespace auralcrate::ingest
