// The administration console's live view of the long jobs: an event stream
// that sends a frame on every job status change and on a timer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "api/context.h"
#include "http/response.h"
#include "jobs/status_hub.h"

namespace auralcrate::api {

// Writes ": connected", the current state at once, then a frame per status
// update and per tick, until a write fails (the client left) or the
// subscription is closed. Always unsubscribes before it returns.
void runProcessStatusStream(AppContext& ctx, http::StreamWriter& out);

// One frame's JSON object for the given ingest status. "storageBytes" is
// measured only while no job runs.
nlohmann::ordered_json buildJobStatusEvent(AppContext& ctx, const jobs::ProcessStatus& status,
                                           const std::string& processedDir);

}  // namespace auralcrate::api
