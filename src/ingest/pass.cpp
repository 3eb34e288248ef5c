/*
 * Runs one ingest pass over the unprocessed directory: claims the single-run guard, makes the
 * service clients, tidies what earlier passes left, then hands each audio file found to a pool of
 * workers. The workers share one FileContext, whose references point at locals of runPass, so
 * those locals must outlive the pool. Progress goes to the status hub from start to end. A setup
 * error ends the pass and is returned, while a file's error is only logged and counted.
 */
#include "ingest/pass.h"

#include <cstdint>
#include <exception>
#include <memory>

#include "ingest/output_names.h"
#include "ingest/pending.h"
#include "ingest/stale_temporaries.h"
#include "ingest/unfinished_imports.h"
#include "ingest/walk.h"
#include "jobs/worker_pool.h"
#include "support/file_operations.h"
#include "support/log.h"
#include "support/version.h"

namespace auralcrate::ingest {
namespace {

// Caps the messages in the status, not the count: 25 failed files give failed = 25 with 10
// messages, and the log still has all 25.
constexpr std::size_t kMaxStatusErrors = 10;

// The pass's clients, made from its settings and shared by its files.
struct PassClients {
    std::unique_ptr<metadata::spotify::Client> spotify;
    std::unique_ptr<metadata::musicbrainz::Client> musicBrainz;
    std::unique_ptr<metadata::coverartarchive::Client> coverArt;

    // The pointers are borrowed, so this object must live as long as the view is used. A client
    // that was not made shows up as null.
    FileClients view() const { return {spotify.get(), musicBrainz.get(), coverArt.get()}; }
};

// The Spotify client is requested whatever the settings say, and isConfigured decides only whether
// the log line appears. MusicBrainz and cover art are made together or both stay null.
PassClients makeClients(const ProcessSettings& settings, const metadata::ServiceOptions& services) {
    PassClients clients;
    clients.spotify = metadata::spotify::newClient(settings.spotifyClientId, settings.spotifyClientSecret,
                                                   services.spotify);
    if (metadata::spotify::isConfigured(clients.spotify.get()))
        log::line("Processor: Spotify integration enabled");
    if (settings.musicBrainzEnabled) {
        std::string userAgent =
            settings.userAgent.empty() ? std::string(support::kUserAgent) : settings.userAgent;
        // The options are copied because services is const and serves later passes too; the user
        // agent belongs to this pass's settings alone.
        metadata::musicbrainz::ClientOptions mb = services.musicBrainz;
        mb.userAgent = userAgent;
        metadata::coverartarchive::ClientOptions caa = services.coverArt;
        caa.userAgent = userAgent;
        clients.musicBrainz = std::make_unique<metadata::musicbrainz::Client>(std::move(mb));
        clients.coverArt = std::make_unique<metadata::coverartarchive::Client>(std::move(caa));
        log::line("Processor: MusicBrainz integration enabled");
    }
    return clients;
}

Status createDirectory(const std::string& path) {
    if (Status made = support::makeDirectories(path, kLibraryFolderMode); !made) {
        return made.error().wrap("failed to create directory " + path + ": ");
    }
    return {};
}

// One file's failure must never end the pass (an exception escaping a worker
// would end the whole process), so anything thrown becomes that file's error.
Status processFileSafely(FileContext& context, const std::string& path) {
    try {
        return processFile(context, path);
    } catch (const std::exception& e) {
        return internal(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        return internal("unexpected failure");
    }
}

}  // namespace

ProcessSettings clampSettings(ProcessSettings settings) {
    if (settings.parallel < 1) settings.parallel = 1;
    // An out-of-range bitrate falls back to the default, not to the nearest bound.
    if (settings.opusKbps < kMinOpusKbps || settings.opusKbps > kMaxOpusKbps)
        settings.opusKbps = kDefaultOpusKbps;
    return settings;
}

Ingestor::Ingestor(db::Database& db, jobs::JobStatusHub& status, jobs::SingleRunGuard& guard,
                   metadata::ServiceOptions services, library::InsertRetry retry)
    : db_(db), status_(status), services_(std::move(services)), retry_(retry), guard_(guard) {}

Status Ingestor::process(const ProcessSettings& settings, std::optional<jobs::SingleRunGuard::Hold> hold) {
    // A caller may bring a hold it already has, but it counts only if it is on this very guard;
    // otherwise one is acquired here. As a by-value parameter, the hold lasts until the pass has
    // returned.
    if (!hold || !hold->holds(guard_)) hold = guard_.tryAcquire();
    if (!hold) return conflict("processing already running");
    return runPass(clampSettings(settings));
}

// Expects clamped settings and a held guard: it resets the shared status, so two overlapping
// passes would mix their counts.
Status Ingestor::runPass(const ProcessSettings& settings) {
    PassClients clients = makeClients(settings, services_);
    if (settings.normalization.enabled) {
        log::printf("Processor: Volume normalization enabled (target: {:.1f} LUFS, true peak: {:.1f} dB)",
                    settings.normalization.targetLufs, settings.normalization.truePeakLimit);
    }
    log::line("Processor: starting");

    status_.updateStatus([](jobs::ProcessStatus& s) {
        s.running = true;
        s.total = s.processed = s.failed = 0;
        s.errors = std::vector<std::string>{};
        s.currentFile = "Scanning files...";
    });

    // Before the walk: a removed file's source is still in place, and the
    // walk imports it again under its plain name.
    if (auto settled = settleUnfinishedImports(db_, SettleScope::PassImports); !settled) {
        log::printf("Processor: failed to settle unfinished imports: {}", settled.error().message);
    }
    removeStaleTemporaries(settings.processedDir, true);
    if (Status cleaned = cleanupMissingPendingFiles(db_); !cleaned) {
        log::printf("Processor: failed to cleanup missing pending files: {}", cleaned.error().message);
    }

    // Clears running before returning, or the status would show a pass in progress for ever.
    auto endEarly = [&](const Error& error) -> Status {
        status_.updateStatus([&](jobs::ProcessStatus& s) {
            s.running = false;
            s.currentFile = "Error: " + error.message;
        });
        return error;
    };
    for (const std::string* dir :
         {&settings.unprocessedDir, &settings.processedDir, &settings.unprocessableDir}) {
        if (Status made = createDirectory(*dir); !made) return endEarly(made.error());
    }
    // The list is fixed here, so a file dropped in later waits for the next pass.
    auto files = collectAudioFiles(settings.unprocessedDir);
    if (!files) return endEarly(files.error());

    status_.updateStatus([&](jobs::ProcessStatus& s) {
        s.total = static_cast<std::int64_t>(files->size());
        s.currentFile = "Found " + std::to_string(files->size()) + " files";
    });
    log::printf("Processor: found {} audio files", files->size());

    // Filled by position, so the order must follow the fields of FileOptions. Swapping the two
    // directories or the two flags would still compile.
    FileOptions options{settings.processedDir,        settings.unprocessableDir,  settings.opusKbps,
                        settings.reconvertOpus,       settings.deleteAfterImport, settings.normalization,
                        settings.afterDuplicateCheck, settings.afterPublish};
    FileClients view = clients.view();
    // Both claim sets start empty on each pass; names used by earlier passes are noticed because
    // chooseFreeName also looks on disk.
    NameClaims claims;
    DuplicateKeyClaims duplicateKeys;
    FileContext context{db_, options, view, claims, duplicateKeys, retry_};

    // The lambda captures locals by reference, and the closing status below assumes that every
    // file is done when this call returns.
    jobs::runOnWorkers(settings.parallel, files->size(), [&](std::size_t i) {
        const std::string& path = (*files)[i];
        std::string name = baseName(path);
        // With several workers this shows the file started last, not all those in progress.
        status_.updateStatus([&](jobs::ProcessStatus& s) { s.currentFile = name; });
        Status done = processFileSafely(context, path);
        if (!done) {
            log::printf("Processor: failed to process {}: {}", path, done.error().message);
            status_.updateStatus([&](jobs::ProcessStatus& s) {
                ++s.failed;
                if (!s.errors) s.errors = std::vector<std::string>{};
                if (s.errors->size() < kMaxStatusErrors)
                    s.errors->push_back(name + ": " + done.error().message);
            });
        } else {
            // Skipped duplicates count as processed too, since processFile reports them as
            // success.
            status_.updateStatus([](jobs::ProcessStatus& s) { ++s.processed; });
        }
    });

    jobs::ProcessStatus final;
    status_.updateStatus([&](jobs::ProcessStatus& s) {
        s.running = false;
        s.currentFile = "Complete";
        // Copied in the same update that ends the run, so the logged counts match the published
        // ones.
        final = s;
    });
    log::printf("Processor: finished. Processed: {}, Failed: {}", final.processed, final.failed);
    // Success means the pass ran to its end, even if files failed; the failed count tells those.
    return {};
}

}  // namespace auralcrate::ingest
