// Finding the audio files of the unprocessed tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace auralcrate::ingest {

// The lower-cased extension of a path's last element, from its last "."
// (".MP3" gives ".mp3"; no "." gives "").
std::string lowerExtension(std::string_view path);

// True for the extensions the pass imports: .mp3 .flac .m4a .opus .ogg .wav.
bool isAcceptedAudioExtension(std::string_view lowerExt);

// Walks the tree below root in lexical order and returns the paths (root
// joined with the relative path) of every non-directory entry with an accepted
// extension. Links to directories are listed as entries but never entered, so
// a link back up the tree cannot loop. The first entry that cannot be read ends
// the walk with its error.
Result<std::vector<std::string>> collectAudioFiles(const std::string& root);

}  // namespace auralcrate::ingest
