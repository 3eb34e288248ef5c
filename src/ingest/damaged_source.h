// Whether a transcode shows that its source is damaged: such a song is still
// imported, but its source is never deleted, so the administrator can fetch a
// good copy of what the damaged file was meant to hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace auralcrate::ingest {

// What the transcode of one source showed.
struct TranscodeEvidence {
    std::string_view ffmpegOutput;           // both streams of the transcode
    std::optional<std::int64_t> declaredMs;  // the length the source's headers declare
    std::optional<std::int64_t> writtenMs;   // the length of the Opus file written
};

// An output that falls this far short of the declared length is a cut source,
// not rounding or encoder padding: shorter by at least a tenth of the declared
// length and by at least half a second.
inline constexpr double kShortfallFraction = 0.1;
inline constexpr std::int64_t kShortfallMinMs = 500;

// True when ffmpeg reported decoding errors, or the output is far shorter than
// the length the source declares.
bool looksDamaged(const TranscodeEvidence& evidence);

}  // namespace auralcrate::ingest
