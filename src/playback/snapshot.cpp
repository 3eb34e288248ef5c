/*
 * Hands a snapshot's session and devices to the record writer for JSON.
 */
#include "playback/snapshot.h"

#include "playback/records_json.h"

namespace auralcrate::playback {

nlohmann::ordered_json SessionSnapshot::toJson() const {
    return playback::toJson(session_, devices_);
}

}  // namespace auralcrate::playback
