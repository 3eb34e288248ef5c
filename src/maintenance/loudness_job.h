// The loudness analysis job: measures the integrated loudness and true peak of
// songs already in the library and stores them for the player's gain.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "db/database.h"
#include "jobs/single_run_guard.h"
#include "jobs/status_hub.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::maintenance {

inline constexpr int kLoudnessUpdateAttempts = 5;
// After the k-th failed store the job waits (k - 1) times this step.
inline constexpr std::chrono::milliseconds kLoudnessRetryStep{100};

// What the normalize trigger copies from the settings. processedDir, opusKbps,
// targetLufs and truePeakLimit are accepted for the trigger's sake; the analysis
// measures against fixed targets.
struct NormalizeRequest {
    std::string processedDir;
    int opusKbps = 128;
    bool enabled = false;
    std::string mode = "missing";  // "all", or anything else for songs not measured yet
    int parallel = 4;              // below 1 counts as 1
    double targetLufs = -14;
    double truePeakLimit = -1;
};

// The process-wide state the job works with, handed in by its caller.
struct NormalizeContext {
    db::Database& db;
    jobs::JobStatusHub& status;
    jobs::SingleRunGuard& guard;
    const Clock& clock = SystemClock::instance();
    // Waits between store attempts; empty sleeps for real.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Runs one analysis over the work list with up to `parallel` songs at once and
// returns when all are done. Runs on the given hold when the caller took the
// guard already, else takes it itself. Errors: "loudness analysis already
// running" (Conflict), "volume normalization not enabled in settings",
// "query songs: ...". Single songs that fail are logged and counted, never
// returned.
Status normalizeExistingSongs(const NormalizeContext& context, const NormalizeRequest& request,
                              std::optional<jobs::SingleRunGuard::Hold> hold = std::nullopt);

}  // namespace auralcrate::maintenance
