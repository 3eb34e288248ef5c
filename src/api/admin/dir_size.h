// The byte size of a directory tree, as the statistics and the status stream
// report it for the processed library.
#pragma once

#include <cstdint>
#include <string>

namespace auralcrate::api {

// The sum of the sizes of every entry below `path` that is not a directory.
// Symbolic links are never followed, the start path included: a link counts
// with its own size, so a start path that is a link measures as that link
// alone. Entries that cannot be read add nothing and do not stop the walk; a
// missing directory measures 0.
std::int64_t calculateDirSize(const std::string& path);

}  // namespace auralcrate::api
