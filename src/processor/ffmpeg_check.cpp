/*
 * Looks for ffmpeg before ffprobe and returns at the first one missing, so when both are absent
 * only ffmpeg is named in the log.
 */
#include "processor/ffmpeg_check.h"

#include "processor/process_runner.h"
#include "support/log.h"

namespace auralcrate::processor {

bool checkFFmpegAvailable() {
    if (!lookPath("ffmpeg").ok()) {
        log::line("FFmpeg check: ffmpeg not found in PATH");
        return false;
    }
    if (!lookPath("ffprobe").ok()) {
        log::line("FFmpeg check: ffprobe not found in PATH");
        return false;
    }
    return true;
}

}  // namespace auralcrate::processor
