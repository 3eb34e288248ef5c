// Reading the title, artist and album tags of an audio file. The only user of
// TagLib in the server.
#pragma once

#include <string>

namespace auralcrate::media {

struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
};

// The tags of an MP3, MP4/M4A, FLAC or Ogg (Vorbis, Opus) file as UTF-8, taken
// as they are (untrimmed). A file that cannot be read, or a format without
// tags, gives three empty texts.
AudioTags readTags(const std::string& path);

}  // namespace auralcrate::media
