// Writes an artist tag with several values into a generated audio file, with
// TagLib, the way taggers store them: one ID3v2.4 TPE1 frame holding every
// value (MP3), one Vorbis ARTIST field per value (FLAC, Ogg Vorbis, Opus).
// The title becomes "Duet" unless given.
#pragma once

#include <string>
#include <vector>

namespace auralcrate::testsupport {

// The extensions writeArtistValues handles.
inline const std::vector<std::string> kMultiArtistFormats = {".mp3", ".flac", ".ogg", ".opus"};

// False when the file could not be opened or saved.
bool writeArtistValues(const std::string& path, const std::vector<std::string>& artists,
                       const std::string& title = "Duet");

}  // namespace auralcrate::testsupport
