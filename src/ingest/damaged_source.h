// What a transcode shows about its source. A damaged source is still
// imported, but its source is never deleted, so the administrator can fetch a
// good copy of what the damaged file was meant to hold. An output that falls
// short of the source for no reason the transcode shows is no song at all:
// the write was cut (a full disk), and the file fails so the next pass
// imports the source whole.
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

enum class TranscodeVerdict {
    Whole,
    // ffmpeg reported decoding errors, or decoded far less than the source
    // declares (a cut file) and wrote all it decoded.
    Damaged,
    // The output is far shorter than the source declares, and ffmpeg said
    // nothing of decoding less.
    Unfinished,
};

TranscodeVerdict judgeTranscode(const TranscodeEvidence& evidence);

}  // namespace auralcrate::ingest
