// The administration console's live view of the long jobs: an event stream
// that sends a frame on every job status change and on a timer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/context.h"
#include "db/database.h"
#include "http/event_source.h"
#include "jobs/status_hub.h"

namespace auralcrate::api {

// The stream's source; it does nothing until the HTTP layer opens it. Its
// steps read nothing from the database: the counts come from the job hub,
// the processed folder from the maker (makeProcessStatusStream).
// Opening subscribes to the status updates (which wake the stream) and takes
// a place in the user's share of status streams (ending the user's oldest
// past it). The first step sends ": connected" and the current state, later
// steps a frame per status update and per tick: fast while an ingest pass
// runs, slow while none does. The stream ends when the subscription is
// closed, or when the HTTP layer lets it go (the client left, the stream lost
// its place, the sign-in session it was opened with, `sessionId`, ended); it
// always unsubscribes.
class ProcessStatusStream final : public http::EventSource {
public:
    ProcessStatusStream(AppContext& ctx, std::string userId, std::string sessionId, std::string processedDir)
        : ctx_(ctx),
          userId_(std::move(userId)),
          sessionId_(std::move(sessionId)),
          processedDir_(std::move(processedDir)) {}
    ~ProcessStatusStream() override;

    void open(const http::StreamLink& link) override;
    http::StreamStep next(http::StreamStep::Clock::time_point now) override;

private:
    // Adds the status's frame, and follows a pass that began or ended.
    void sendFrame(const jobs::ProcessStatus& status, http::StreamStep::Clock::time_point now,
                   http::StreamStep& step);

    AppContext& ctx_;
    const std::string userId_;
    const std::string sessionId_;
    std::shared_ptr<jobs::StatusQueue> queue_;
    std::optional<StreamShare::Place> place_;
    const std::string processedDir_;
    bool started_ = false;
    bool running_ = false;
    std::chrono::milliseconds period_{0};
    http::StreamStep::Clock::time_point nextTick_{};
};

// The stream for the user, with what its steps need read now (on the
// calling handler's thread): the counts into the hub, the processed folder.
std::shared_ptr<ProcessStatusStream> makeProcessStatusStream(AppContext& ctx, std::string userId,
                                                             std::string sessionId = {});

// The hub's count source: the ready songs and pending files of db; nullopt
// (logged) when either read fails.
std::optional<jobs::LibraryCounts> countsOf(db::Database& db);

// One frame's JSON object for the given ingest status. "storageBytes" is
// sent only while no job runs, and only once the storage meter has a figure
// (measured in the background: a frame never waits for the walk).
nlohmann::ordered_json buildJobStatusEvent(AppContext& ctx, const jobs::ProcessStatus& status,
                                           const std::string& processedDir);

}  // namespace auralcrate::api
