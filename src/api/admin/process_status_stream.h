// The administration console's live view of the long jobs: an event stream
// that sends a frame on every job status change and on a timer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "api/context.h"
#include "http/response.h"
#include "jobs/status_hub.h"

namespace auralcrate::api {

// Takes a place in the user's share of status streams (ending the user's
// oldest past it), writes ": connected", the current state at once, then a
// frame per status update and per tick, until a write fails (the client left),
// the subscription is closed or the stream loses its place. Always
// unsubscribes before it returns.
// The stream ends with the sign-in session it was opened with (`sessionId`).
void runProcessStatusStream(AppContext& ctx, const std::string& userId, http::StreamWriter& out,
                            const std::string& sessionId = {});

// One frame's JSON object for the given ingest status. "storageBytes" is
// measured only while no job runs.
nlohmann::ordered_json buildJobStatusEvent(AppContext& ctx, const jobs::ProcessStatus& status,
                                           const std::string& processedDir);

}  // namespace auralcrate::api
