// How file paths are handed to ffmpeg and ffprobe.
#pragma once

#include <string>

namespace auralcrate::media {

// The path as an argument that can only mean a file: absolute paths and paths
// beginning with "./" or "../" stay as they are, any other relative path gets
// "./" in front. So a name beginning with "-" is never read as an option, and a
// name such as "concat:a|b" or "http:x" is never read as a protocol.
inline std::string fileArgument(const std::string& path) {
    if (path.rfind("/", 0) == 0 || path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0) return path;
    return "./" + path;
}

}  // namespace auralcrate::media
