#include "ingest/file_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <optional>

#include "ingest/covers.h"
#include "ingest/damaged_source.h"
#include "ingest/duplicates.h"
#include "ingest/filename_guess.h"
#include "ingest/pending.h"
#include "ingest/song_record.h"
#include "ingest/unfinished_imports.h"
#include "ingest/walk.h"
#include "library/artists.h"
#include "library/deleted_sources.h"
#include "library/song_store.h"
#include "maintenance/musicbrainz_step.h"
#include "media/audio.h"
#include "media/opus_duration.h"
#include "media/stored_loudness.h"
#include "media/tags.h"
#include "support/clock.h"
#include "support/file_operations.h"
#include "support/log.h"
#include "support/unique_fd.h"
#include "uuidgen/uuid.h"

namespace auralcrate::ingest {
namespace {

struct SongMetadata {
    std::string title;
    std::string artist;
    std::string album;
};

struct Enrichment {
    std::optional<metadata::spotify::TrackResult> spotify;
    std::optional<maintenance::MbEnrichResult> musicBrainz;
};

struct Loudness {
    double integrated = 0;
    double truePeak = 0;
    std::int64_t measuredAt = 0;
};

// A number as Go's %v prints a float64 (non-finite values as "-Inf", "+Inf",
// "NaN"), the form of the sentinel log line.
std::string goFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
    return fmt::format("{}", value);
}

// One decimal, as Go's %.1f prints it (non-finite values as for %v).
std::string goFixed1(double value) {
    if (!std::isfinite(value)) return goFloat(value);
    return fmt::format("{:.1f}", value);
}

// Tags first; the file and folder names fill what the tags leave empty.
SongMetadata readMetadata(const std::string& path) {
    media::AudioTags tags = media::readTags(path);
    SongMetadata meta{tags.title, tags.artist, tags.album};
    if (meta.title.empty() || meta.artist.empty()) {
        FilenameGuess guess = parseFilenameForMetadata(path);
        if (meta.title.empty()) meta.title = guess.title;
        if (meta.artist.empty()) meta.artist = guess.artist;
        if (meta.album.empty()) meta.album = guess.album;
    }
    return meta;
}

void removeSource(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        log::printf("Processor: failed to delete {}: {}", path,
                    support::pathError("remove", path, errno).message);
    }
}

std::string missingMetadataMessage(const SongMetadata& meta) {
    std::string missing;
    if (meta.title.empty()) missing = "title";
    if (meta.artist.empty()) missing += missing.empty() ? "artist" : ", artist";
    return "Missing required metadata: " + missing;
}

// Moves a file without title or artist into the unprocessable directory under
// a name no other pending file has, and records it. The row is written first:
// if the process dies before the move, the row points at nothing and the next
// pass's clean-up drops it while the source is still in place.
Error parkAsPending(FileContext& context, const std::string& source, const SongMetadata& meta) {
    std::string message = missingMetadataMessage(meta);
    std::string name = baseName(source);
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    auto target =
        chooseFreeName(context.options.unprocessableDir, stem, ext, pathDigest8(source), context.claims);
    if (!target) return target.error().wrap("move to unprocessable: ");

    // Passes walk only the unprocessed folder, so a file moved without its
    // record would never be offered for review: it stays for the next pass.
    Status recorded = recordPendingFile(context.db, {*target, meta.title, meta.artist, meta.album, message});
    if (!recorded) {
        log::printf("Processor: failed to insert pending metadata: {}", recorded.error().message);
        return recorded.error().wrap("record pending file: ");
    }

    if (Status moved = renameNoReplace(source, *target); !moved) {
        (void)context.db.exec("DELETE FROM pending_metadata WHERE file_path = ?", {*target});
        return moved.error().wrap("move to unprocessable: ");
    }
    return Error(message);
}

// Spotify, then MusicBrainz with the Cover Art Archive. Failures are logged and
// the file goes on without that service's data; a downloaded cover replaces an
// empty cover path.
Enrichment enrich(const FileClients& clients, const SongMetadata& meta, const std::string& folder,
                  std::string& cover) {
    Enrichment found;
    if (metadata::spotify::isConfigured(clients.spotify)) {
        auto hit = clients.spotify->searchTrack(meta.title, meta.artist);
        if (!hit) {
            log::printf("Processor: Spotify search failed for {} - {}: {}", meta.artist, meta.title,
                        hit.error().message);
        } else if (hit->has_value()) {
            found.spotify = std::move(**hit);
            if (cover.empty() && !found.spotify->coverUrl.empty()) {
                auto saved = clients.spotify->downloadCover(found.spotify->coverUrl, folder, "cover");
                if (!saved) {
                    log::printf("Processor: failed to download cover for {} - {}: {}", meta.artist,
                                meta.title, saved.error().message);
                } else {
                    log::printf("Processor: downloaded cover from Spotify for {} - {}", meta.artist,
                                meta.title);
                    cover = *saved;
                }
            }
        }
    }
    if (clients.musicBrainz != nullptr) {
        maintenance::MbEnrichOutcome outcome = maintenance::tryMusicBrainzEnrich(
            meta.title, meta.artist, meta.album, folder, clients.musicBrainz, cover, clients.coverArt);
        if (outcome.error) {
            log::printf("Processor: MusicBrainz search failed for {} - {}: {}", meta.artist, meta.title,
                        outcome.error->message);
        } else if (outcome.result) {
            found.musicBrainz = std::move(outcome.result);
            if (cover.empty() && !outcome.coverPath.empty()) {
                log::printf("Processor: downloaded cover from Cover Art Archive for {} - {}", meta.artist,
                            meta.title);
                cover = outcome.coverPath;
            }
        }
    }
    return found;
}

struct WrittenAudio {
    std::optional<std::string> transcodeOutput;  // what the transcode printed; none for a copy
    std::optional<std::int64_t> decodedMs;       // a copy's decoded length
};

// Writes the Opus audio into path: an Opus source as it is (with the recorded
// tags) unless asked to re-encode, a transcode otherwise. Gives what the
// transcode printed (the evidence of a damaged source), or a copy's length.
Result<WrittenAudio> writeAudio(const FileOptions& options, const std::string& source, const std::string& ext,
                                const SongMetadata& meta, const std::string& path) {
    if (ext == ".opus" && !options.reconvertOpus) {
        auto stored = media::storeOpusAsItIs(source, path, meta.title, meta.artist, meta.album);
        if (!stored) return stored.error();
        return WrittenAudio{std::nullopt, *stored};
    }
    auto transcoded =
        media::transcodeToOpusCaptured(source, path, options.opusKbps, meta.title, meta.artist, meta.album);
    if (!transcoded) return transcoded.error().wrap(ext == ".opus" ? "transcode opus: " : "transcode: ");
    return WrittenAudio{std::move(*transcoded), std::nullopt};
}

// What the transcode shows of its source (see damaged_source.h). A copied
// file is the source, checked whole by the copy.
TranscodeVerdict judgeWrittenAudio(const std::optional<std::string>& transcodeOutput,
                                   const std::string& source, const std::string& written) {
    if (!transcodeOutput) return TranscodeVerdict::Whole;
    return judgeTranscode(
        {*transcodeOutput, media::declaredDurationMs(source), media::oggOpusDurationMs(written)});
}

Loudness measureLoudness(const std::string& audio, const std::string& shownPath, const SongMetadata& meta) {
    Loudness loudness;
    auto measured = media::analyzeLoudness(audio);
    if (!measured) {
        log::printf("Processor: loudness analysis failed for {}: {}", shownPath, measured.error().message);
        return loudness;
    }
    loudness.integrated = measured->integratedLufs;
    loudness.truePeak = measured->truePeak;
    loudness.measuredAt = unixNow();
    log::printf("Processor: {} - {}: {} LUFS, {} dBTP", meta.artist, meta.title,
                goFixed1(loudness.integrated), goFixed1(loudness.truePeak));
    return loudness;
}

// The stored loudness: both values become the sentinel when either is not a
// finite number (silence measures as minus infinity).
void applySentinel(Loudness& loudness, const SongMetadata& meta) {
    if (std::isfinite(loudness.integrated) && std::isfinite(loudness.truePeak)) return;
    log::printf("Processor: invalid loudness for {} - {} (lufs={}, tp={}), using sentinel", meta.artist,
                meta.title, goFloat(loudness.integrated), goFloat(loudness.truePeak));
    loudness.integrated = media::kLoudnessNotFinite;
    loudness.truePeak = media::kLoudnessNotFinite;
}

// A file whose song is already in the library. It still mends that song's
// missing artist links from its tags and its missing cover from the images
// beside it, and its source is removed when asked to,
// unless the song came from a damaged source (then this file may be the good
// copy). A failed repair fails the file, so its source stays for the next try.
// Gives the songs stored without a cover the one made from the images beside
// their source, when there is one now. A cover that still cannot be made is
// tried again at the next pass; a failed update is logged, and the song
// keeps going without.
void mendMissingCovers(db::Database& db, const std::string& sourcePath,
                       const std::vector<Duplicates::Uncovered>& songs) {
    for (const Duplicates::Uncovered& song : songs) {
        const std::string cover = findAndProcessCover(parentFolder(sourcePath), parentFolder(song.audioPath));
        if (cover.empty()) continue;
        auto updated =
            db.exec("UPDATE songs SET cover_path = ? WHERE id = ? AND COALESCE(cover_path, '') = ''",
                    {cover, song.songId});
        if (!updated) {
            log::printf("Processor: failed to store the cover of {}: {}", sourcePath,
                        updated.error().message);
        } else if (*updated > 0) {
            log::printf("Processor: added the missing cover of {}", sourcePath);
        }
    }
}

Status skipDuplicate(FileContext& context, const std::string& sourcePath, const SongMetadata& meta,
                     const Duplicates& duplicates) {
    mendMissingCovers(context.db, sourcePath, duplicates.withoutCover);
    if (!duplicates.withoutArtists.empty()) {
        if (Status repaired = repairArtistLinks(context.db, duplicates.withoutArtists, meta.artist);
            !repaired)
            return repaired.error().wrap("repair artist links: ");
        log::printf("Processor: repaired artist links of {} - {}", meta.artist, meta.title);
    }
    if (!context.options.deleteAfterImport) return {};
    if (duplicates.keepSource) {
        log::printf("Processor: kept damaged source {}", sourcePath);
    } else {
        removeSource(sourcePath);
    }
    return {};
}

// A kept source of a song the administrator deleted is skipped, like a
// duplicate; it stays where it is. A failed look-up counts as no deleted
// source, as a failed duplicate check counts as no duplicate.
bool deletedSource(db::Database& db, const std::string& sourcePath, int fd) {
    auto deleted = library::isDeletedSource(db, sourcePath, fd);
    if (!deleted) {
        log::printf("Processor: failed to look up deleted sources for {}: {}", sourcePath,
                    deleted.error().message);
        return false;
    }
    if (*deleted) log::printf("Processor: skipped {}, the source of a deleted song", sourcePath);
    return *deleted;
}

}  // namespace

Status processFile(FileContext& context, const std::string& sourcePath) {
    const FileOptions& options = context.options;
    std::string ext = lowerExtension(sourcePath);
    auto source = support::openRegularFile(sourcePath);
    if (!source) return source.error().wrap("open: ");

    if (deletedSource(context.db, sourcePath, source->get())) return {};

    SongMetadata meta = readMetadata(sourcePath);
    // Held until this file's song is stored or the file failed, so another
    // file of the pass with the same key checks only after that.
    DuplicateKeyClaims::Hold key = context.duplicateKeys.claim(duplicateKey(meta.artist, meta.title));
    if (Duplicates duplicates = findDuplicates(context.db, meta.artist, meta.title, sourcePath);
        duplicates.found()) {
        return skipDuplicate(context, sourcePath, meta, duplicates);
    }
    if (options.afterDuplicateCheck) options.afterDuplicateCheck(sourcePath);
    if (meta.title.empty() || meta.artist.empty()) return parkAsPending(context, sourcePath, meta);

    std::string folder = songFolder(options.processedDir, meta.artist, meta.album);
    if (Status made = support::makeDirectories(folder, kLibraryFolderMode); !made)
        return made.error().wrap("create output dir: ");

    std::string cover = findAndProcessCover(parentFolder(sourcePath), folder);
    Enrichment found = enrich(context.clients, meta, folder, cover);

    auto outputPath =
        chooseFreeName(folder, sanitize(meta.title), ".opus", pathDigest8(sourcePath), context.claims);
    if (!outputPath) return outputPath.error().wrap("output name: ");

    // The audio is written and measured under a temporary name and only then
    // put in place, so no reader or later pass ever meets a partial file.
    UnpublishedFile audio(temporarySibling(folder, ".opus"));
    auto written = writeAudio(options, sourcePath, ext, meta, audio.path());
    if (!written) return written.error();
    const TranscodeVerdict verdict = judgeWrittenAudio(written->transcodeOutput, sourcePath, audio.path());
    if (verdict == TranscodeVerdict::Unfinished)
        return internal("transcode: the output falls far short of the source, and ffmpeg reported no reason");
    const bool damaged = verdict == TranscodeVerdict::Damaged;

    // A transcode's pages hold what it encoded; a copy's last page may claim
    // another length than its packets hold.
    auto duration = written->decodedMs ? Result<std::int64_t>(*written->decodedMs / 1000)
                                       : media::opusFileDuration(audio.path());
    if (!duration) return duration.error().wrap("duration: ");

    Loudness loudness;
    if (options.normalization.enabled) loudness = measureLoudness(audio.path(), *outputPath, meta);
    applySentinel(loudness, meta);

    ImportedSong song;
    song.parsedArtists = library::parseArtists(meta.artist);
    library::SongRow& row = song.row;
    row.id = uuidgen::generateUUID();
    row.title = meta.title;
    row.artist = meta.artist;
    row.album = meta.album;
    row.originalPath = sourcePath;
    row.processedPath = *outputPath;
    row.coverPath = cover;
    if (found.musicBrainz) {
        row.recordingMbid = found.musicBrainz->recordingMbid;
        row.releaseMbid = found.musicBrainz->releaseMbid;
    }
    row.duration = *duration;
    row.lufsIntegrated = loudness.integrated;
    row.lufsTruePeak = loudness.truePeak;
    row.normalizedAt = loudness.measuredAt;
    song.spotify = std::move(found.spotify);
    song.musicBrainz = std::move(found.musicBrainz);
    song.damagedSource = damaged;

    // Recorded before the rename, so a process killed before the song's
    // commit leaves a file the next pass knows to remove (settled in pass.cpp).
    if (Status noted = noteUnfinishedImport(context.db, *outputPath, ImportKind::Pass); !noted)
        return noted.error().wrap("place output: ");
    if (Status placed = audio.publishAs(*outputPath); !placed) {
        forgetUnfinishedImport(context.db, *outputPath);
        return placed.error().wrap("place output: ");
    }
    if (options.afterPublish) options.afterPublish(sourcePath);
    if (Status stored = storeImportedSong(context.db, context.retry, song); !stored) {
        // Nothing was stored, so nothing refers to the file; leaving it would
        // only block its name. The source stays for the next pass.
        ::unlink(outputPath->c_str());
        forgetUnfinishedImport(context.db, *outputPath);
        return stored;
    }
    if (damaged) {
        // The song is playable as far as it goes; the source may be all that
        // is left of the rest, so it is never deleted.
        log::printf("Processor: kept damaged source {}", sourcePath);
    } else if (options.deleteAfterImport) {
        removeSource(sourcePath);
    }
    return {};
}

}  // namespace auralcrate::ingest
