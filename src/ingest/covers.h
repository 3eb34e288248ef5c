// Turning an image found beside a song into its album's cover.webp.
#pragma once

#include <string>
#include <vector>

namespace auralcrate::ingest {

// The file names looked for in a song's folder, in the order they are tried:
// for each base name (cover, folder, album, front, artwork) and each extension
// (.png, .jpg, .jpeg, .webp), the lower-case name, then the base name in capitals.
const std::vector<std::string>& coverCandidateNames();

// The album folder's cover.webp: reused when it exists, otherwise made from the
// first candidate image of the source folder (a WebP is copied byte for byte,
// anything else converted by ffmpeg's libwebp encoder). Returns '' when there is
// no image or it cannot be used; failures are logged, never returned. The cover
// is replaced atomically, so a reader never sees a partly written file.
std::string findAndProcessCover(const std::string& sourceFolder, const std::string& albumFolder);

}  // namespace auralcrate::ingest
