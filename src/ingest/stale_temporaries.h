// Temporary files that only this program writes under the processed folder,
// left behind when the process was killed mid-write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace auralcrate::ingest {

// True for the names of this program's temporaries: a pass's transcode target
// (".ingest-" and 16 hex digits), an audio replacement's "<song>.opus.tmp.opus"
// and an atomic write's ".<stem>-<8 hex>.tmp<ext>". Any other name is false.
bool isTemporaryName(std::string_view name);

// Only a pass writes ".ingest-" names, and one pass runs at a time, so at the
// start of a pass those can go whatever their age.
bool isPassTemporaryName(std::string_view name);

// Removes the temporaries under processedDir (recursively, links not followed)
// and logs how many went. With passOnly, the replacement and atomic-write
// kinds go only once older than an hour: such a write may be running beside
// the pass (their age is the file system's, so it is read against the real
// time). Returns the number removed.
std::int64_t removeStaleTemporaries(const std::string& processedDir, bool passOnly);

}  // namespace auralcrate::ingest
