// The duration of an Ogg Opus file read from its pages, without starting a
// program: the ingest pass measures every file it writes, and one ffprobe start
// per file costs about as much CPU as the transcode itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/result.h"

namespace auralcrate::media {

// Whole seconds (truncated) of an Ogg Opus file: the granule position of its
// last page over 48000, the value ffprobe reports as the format duration of
// the files ffmpeg writes. None when the file is not a single-stream Ogg Opus
// file this reader understands.
std::optional<std::int64_t> oggOpusDurationSeconds(const std::string& path);

// The same length in milliseconds (truncated).
std::optional<std::int64_t> oggOpusDurationMs(const std::string& path);

// The duration of a file the pass wrote: read from the Ogg pages when
// possible, otherwise through getDuration (ffprobe).
Result<std::int64_t> opusFileDuration(const std::string& path);

}  // namespace auralcrate::media
