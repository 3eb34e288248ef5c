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

// The text in its two parts, which joined give it byte for byte, each in a
// text exactly as long as it needs to be (a stalled stream may hold it a
// long time): the session's members after `prefix` (the object left open),
// and then the device list ("devices" left out when empty, else the last
// member) with the end of the object and `suffix`. The first is shared by
// every snapshot of one session version.
std::string playbackSessionPart(const playback::PlaybackSession& session, std::string_view prefix = {});
std::string playbackDevicesPart(const std::vector<playback::PlaybackDevice>& devices,
                                std::string_view suffix = {});

}  // namespace auralcrate::api
