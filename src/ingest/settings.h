// Everything one ingest pass is told by its caller. The pass never reads the
// settings record itself: the caller copies the values in when it starts it.
#pragma once

#include <functional>
#include <string>

#include "media/normalization_settings.h"
#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/client.h"
#include "metadata/service_options.h"
#include "metadata/spotify/client.h"

namespace auralcrate::ingest {

inline constexpr int kMinOpusKbps = 32;
inline constexpr int kMaxOpusKbps = 512;
inline constexpr int kDefaultOpusKbps = 128;

struct ProcessSettings {
    std::string unprocessedDir;
    std::string processedDir;
    std::string unprocessableDir;
    int opusKbps = kDefaultOpusKbps;
    int parallel = 4;  // most files handled at once
    bool reconvertOpus = false;
    bool deleteAfterImport = false;
    std::string spotifyClientId;  // both empty when Spotify is switched off
    std::string spotifyClientSecret;
    bool musicBrainzEnabled = false;
    std::string userAgent;  // "" sends the development user agent
    media::NormalizationSettings normalization;
    // Called with the source path after a file's duplicate check found no
    // song, before anything of it is written; tests pause here to widen the
    // window in which two files of one pass could both be imported.
    std::function<void(const std::string& sourcePath)> afterDuplicateCheck;
    // Called with the source path once its audio has its final name, before
    // its song is stored; the crash tests stop the process here.
    std::function<void(const std::string& sourcePath)> afterPublish;
};

// The settings with out-of-range numbers replaced, so that a hand-edited
// settings row can neither stall nor break a pass: parallel below 1 becomes 1,
// an Opus bit rate outside 32..512 becomes 128.
ProcessSettings clampSettings(ProcessSettings settings);

}  // namespace auralcrate::ingest
