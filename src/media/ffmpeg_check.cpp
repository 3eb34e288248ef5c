/*
 * Resolves both media programs by name through lookPath, logging and stopping at the first miss.
 */
#include "media/ffmpeg_check.h"

#include "media/process_runner.h"
#include "support/log.h"

namespace auralcrate::media {

bool checkFFmpegAvailable() {
    if (!lookPath("ffmpeg").ok()) {
        log::line("FFmpeg check: ffmpeg not found in PATH");
        return false;
    }
    if (!lookPath("ffprobe").ok()) {
        log::line("FFmpeg check: ffprobe not found in PATH");
        return false;
    }
    // Only the names were resolved, so an ffmpeg built without libopus still passes.
    return true;
}

}  // namespace auralcrate::media
