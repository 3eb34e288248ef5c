// The JSON text of a playback session, as every playback reply and stream
// frame carries it: compact, in the records' member order, leaving out the
// members the clients expect to be absent when empty ("queue" is always a
// list), and encoded as the JSON replies are. Song objects are spliced in as
// the texts they are kept as; nothing is turned into a JSON tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playback/records.h"

namespace auralcrate::api {

// The session with the given device list ("devices" left out when empty),
// between `prefix` and `suffix`, in a text exactly as long as it needs to be
// (a stalled stream may hold it a long time).
std::string playbackSessionText(const playback::PlaybackSession& session,
                                const std::vector<playback::PlaybackDevice>& devices,
                                std::string_view prefix = {}, std::string_view suffix = {});

}  // namespace auralcrate::api
