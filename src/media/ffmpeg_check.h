// Whether the outside programs the media tools need can be found.
#pragma once

namespace auralcrate::media {

// True when both "ffmpeg" and "ffprobe" are found on the search path; runs
// neither. Logs which one is missing ("ffprobe" is not looked for when
// "ffmpeg" is already missing).
bool checkFFmpegAvailable();

}  // namespace auralcrate::media
