/*
 * Measures the loudness of ready songs with a pool of threads and stores the values in each song's
 * row. The work list is read in full first; the workers then claim songs through a shared atomic
 * index, analyse them and write the results, reporting progress to the status hub as they go. The
 * calling thread waits for the pool to finish before it marks the job complete. Songs that cannot
 * be measured or stored only show up in the log and as a gap between the processed and normalized
 * counts.
 */
#include "maintenance/loudness_job.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "media/audio.h"
#include "media/stored_loudness.h"
#include "support/log.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::string_view kAllSongsQuery =
    "SELECT id, title, artist, processed_path FROM songs WHERE status = 'ready'";
// A stored loudness of 0 counts as not measured, just like NULL, so such a song is picked again on
// the next run.
constexpr std::string_view kMissingSongsQuery =
    "SELECT id, title, artist, processed_path FROM songs WHERE status = 'ready' "
    "AND (lufs_integrated IS NULL OR lufs_integrated = 0)";

struct SongToAnalyze {
    std::string id;
    std::string title;
    std::string artist;
    std::string processedPath;
};

// The state shared by the workers of one run. The song list is const and read without a lock, and
// the two counters are atomic; the database and the status hub are called from several threads at
// once.
class LoudnessRun {
public:
    LoudnessRun(const NormalizeContext& context, std::vector<SongToAnalyze> songs)
        : context_(context), songs_(std::move(songs)) {}

    // Workers take songs in list order, so at most `parallel` analyses (and
    // ffmpeg processes) run at once.
    void run(int parallel) {
        // Raising the value to 1 before the cast matters, as a negative number would turn into a
        // huge unsigned one. With parallel 4 and 2 songs this gives 2 workers, with parallel 0 it
        // gives 1, and an empty list starts none.
        std::size_t workers =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), songs_.size());
        // A jthread joins when it is destroyed, so leaving this function waits for the workers.
        // That keeps the members they use through `this` alive long enough.
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) pool.emplace_back([this] { work(); });
    }

    std::int64_t analyzed() const { return analyzed_.load(); }

private:
    void work() {
        for (;;) {
            // fetch_add returns the value before the addition, so no two workers get the same
            // index. Each worker leaves on its first index past the end: 3 songs and 2 workers end
            // with the counter at 5.
            std::size_t index = next_.fetch_add(1);
            if (index >= songs_.size()) return;
            analyze(songs_[index]);
        }
    }

    void analyze(const SongToAnalyze& song) {
        // With several workers the status shows the song that was started last.
        context_.status.updateNormalizeStatus(
            [&](jobs::NormalizeStatus& s) { s.currentSong = song.artist + " - " + song.title; });
        auto info = media::analyzeLoudness(song.processedPath);
        if (!info) {
            log::printf("Loudness Analysis: failed to analyze {} - {}: {}", song.artist, song.title,
                        info.error().message);
            // A failed song still counts as processed, so the progress reaches the total; only a
            // stored result raises the normalized count.
            context_.status.updateNormalizeStatus([](jobs::NormalizeStatus& s) { s.processed++; });
            return;
        }
        auto values = media::storedLoudness(*info);
        bool stored = store(song, values);
        context_.status.updateNormalizeStatus([stored](jobs::NormalizeStatus& s) {
            s.processed++;
            if (stored) s.normalized++;
        });
    }

    // Tries the update up to kLoudnessUpdateAttempts times and returns whether it went through;
    // only the last error is logged.
    bool store(const SongToAnalyze& song, const media::StoredLoudness& values) {
        Error last;
        for (int attempt = 1; attempt <= kLoudnessUpdateAttempts; ++attempt) {
            auto updated = context_.db.exec(
                "UPDATE songs SET lufs_integrated = ?, lufs_true_peak = ?, normalized_at = ? WHERE id = ?",
                {values.integratedLufs, values.truePeak, context_.clock.nowSeconds(), song.id});
            if (updated) {
                analyzed_.fetch_add(1);
                log::printf("Loudness Analysis: {} - {}: {:.1f} LUFS, {:.1f} dBTP", song.artist, song.title,
                            values.integratedLufs, values.truePeak);
                return true;
            }
            last = updated.error();
            // The waits grow as 0, 100, 200, 300 and 400 ms, so a song whose five attempts all
            // fail spends 1000 ms waiting, during which only its own worker is held up.
            pause((attempt - 1) * kLoudnessRetryStep);
        }
        log::printf("Loudness Analysis: failed to update song {}: {}", song.id, last.message);
        return false;
    }

    void pause(std::chrono::milliseconds length) const {
        // The first retry has a zero wait and returns here without calling the supplied sleep
        // function.
        if (length <= std::chrono::milliseconds::zero()) return;
        if (context_.sleep) {
            context_.sleep(length);
        } else {
            std::this_thread::sleep_for(length);
        }
    }

    // Held by reference, so the context has to outlive the run.
    const NormalizeContext& context_;
    const std::vector<SongToAnalyze> songs_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::int64_t> analyzed_{0};
};

Result<std::vector<SongToAnalyze>> readWorkList(db::Database& db, const std::string& mode) {
    auto rows = db.query(mode == "all" ? kAllSongsQuery : kMissingSongsQuery);
    if (!rows) return rows.error();
    std::vector<SongToAnalyze> songs;
    songs.reserve(rows->rows.size());
    for (const auto& row : rows->rows) songs.push_back({row.text(0), row.text(1), row.text(2), row.text(3)});
    return songs;
}

}  // namespace

Status normalizeExistingSongs(const NormalizeContext& context, const NormalizeRequest& request,
                              std::optional<jobs::SingleRunGuard::Hold> hold) {
    // A hold on some other guard does not count; the job then tries to take its own context's
    // guard.
    if (!hold || !hold->holds(context.guard)) hold = context.guard.tryAcquire();
    if (!hold) return conflict("loudness analysis already running");
    // Both refusals come before the first status update, so a rejected call does not overwrite the
    // progress of a run under way.
    if (!request.enabled) return invalid("volume normalization not enabled in settings");

    context.status.updateNormalizeStatus([](jobs::NormalizeStatus& s) {
        s.running = true;
        s.total = 0;
        s.processed = 0;
        s.normalized = 0;
        s.currentSong = "Scanning songs...";
    });

    // The whole list is read before the first analysis, so the single
    // connection is free for the workers' updates.
    auto songs = readWorkList(context.db, request.mode);
    if (!songs) {
        // The running flag has to be cleared on this path too, or the status would keep showing a
        // job that has ended. The status gets the bare message, and the returned error adds the
        // "query songs: " prefix.
        context.status.updateNormalizeStatus([&](jobs::NormalizeStatus& s) {
            s.currentSong = "Error: " + songs.error().message;
            s.running = false;
        });
        return songs.error().wrap("query songs: ");
    }

    // Read before the list is moved into the run below.
    auto total = static_cast<std::int64_t>(songs->size());
    context.status.updateNormalizeStatus([total](jobs::NormalizeStatus& s) {
        s.total = total;
        s.currentSong = "Found " + std::to_string(total) + " songs to analyze";
    });
    log::printf("Loudness Analysis: found {} songs to analyze", total);

    LoudnessRun run(context, std::move(*songs));
    run.run(request.parallel);

    // By now the workers have been joined, so none of them can replace "Complete" with a song
    // name.
    context.status.updateNormalizeStatus([](jobs::NormalizeStatus& s) {
        s.currentSong = "Complete";
        s.running = false;
    });
    log::printf("Loudness Analysis: completed, analyzed {} songs", run.analyzed());
    return {};
}

}  // namespace auralcrate::maintenance
