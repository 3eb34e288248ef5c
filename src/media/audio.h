// Transcoding, duration and loudness measurement through ffmpeg and ffprobe.
// Stateless; every call starts one program and waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace auralcrate::media {

// Loudness of a file as the loudnorm filter measures it. Silent input gives
// minus infinity; callers store their sentinel for non-finite values.
struct LoudnessInfo {
    double integratedLufs = 0;  // LUFS
    double truePeak = 0;        // dBTP
    double loudnessRange = 0;   // LU
};

// Transcodes the source into an Opus file (container chosen by the target's
// ".opus" extension) at kbps kbit/s (at most what the encoder takes for the
// source's channels), drops pictures, sets the three tags and overwrites an
// existing target. An output ffmpeg did not finish fails, whatever its exit
// status: it reported a write error (a full disk: it may still exit 0), or
// the file is much shorter than what it reported encoding.
Status transcodeToOpus(const std::string& sourcePath, const std::string& targetPath, int kbps,
                       const std::string& title, const std::string& artist, const std::string& album);

// transcodeToOpus, handing back what ffmpeg printed on both streams, from
// which a caller can tell whether the source decoded cleanly.
Result<std::string> transcodeToOpusCaptured(const std::string& sourcePath, const std::string& targetPath,
                                            int kbps, const std::string& title, const std::string& artist,
                                            const std::string& album);

// Stores an Opus source as it is: a byte copy when its own tags already are
// the three given ones, otherwise its audio packets copied unchanged (no
// re-encoding) with the given tags, so the stored file always carries what the
// library records for it. Overwrites an existing target. Fails when the copy
// could not be written whole (an error writing, flushing or closing it, or a
// copy much shorter than the source's decoded audio). Gives the length of the
// stored audio as decoded, in milliseconds: a file's last page may claim
// another length than its packets hold, and the copy keeps what they hold.
Result<std::int64_t> storeOpusAsItIs(const std::string& sourcePath, const std::string& targetPath,
                                     const std::string& title, const std::string& artist,
                                     const std::string& album);

// The length of a file's audio as it decodes (what plays), in milliseconds:
// ffmpeg decodes every packet, whatever the container's headers or last page
// claim.
Result<std::int64_t> decodedDurationMs(const std::string& path);

// Whether ffmpeg's printed output reports that a frame of the input could not
// be decoded: it goes on after such an error, so a damaged source still gives
// an output file (and a zero exit status).
bool reportsDecodingErrors(std::string_view ffmpegOutput);

// Whether ffmpeg's printed output reports that it could not write its output
// (a full disk, a failed trailer or close).
bool reportsWriteErrors(std::string_view ffmpegOutput);

// The length of input ffmpeg last reported as processed ("time=" of its
// progress line), in milliseconds; none when it printed none.
std::optional<std::int64_t> reportedEncodedMs(std::string_view ffmpegOutput);

// The bit rate to ask of the Opus encoder: kbps, within the most it takes
// for that many channels (256 kbit/s each; one channel when unknown).
int encoderKbps(int kbps, std::optional<int> channels);

// The duration in whole seconds (truncated toward zero).
Result<std::int64_t> getDuration(const std::string& path);

// Integrated loudness, true peak and loudness range, measured against the
// fixed targets -14 LUFS, -1 dBTP and 11 LU.
Result<LoudnessInfo> analyzeLoudness(const std::string& path);

}  // namespace auralcrate::media
