// Reading the title, artist and album tags of an audio file. The only user of
// TagLib in the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace auralcrate::media {

struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
};

// The tags of an MP3, MP4/M4A, FLAC or Ogg (Vorbis, Opus) file as UTF-8, taken
// as they are (untrimmed). An artist tag with several values gives them all,
// each trimmed, joined with ", " (which the artist splitting separates again).
// A file that cannot be read, or a format without tags, gives three empty texts.
AudioTags readTags(const std::string& path);

// The length the file's headers declare, in milliseconds (the FLAC stream
// header's sample count, an MP4 movie header, an MP3 Xing header or, lacking
// one, the bit rate and size). None when the format is unknown, declares no
// length or its headers do not fit the file (TagLib refuses a WAV file cut
// short of its data chunk). Read without decoding the audio, so a cut FLAC
// file still shows the length it was meant to have.
std::optional<std::int64_t> declaredDurationMs(const std::string& path);

// The number of audio channels the file's headers declare; none when unknown.
std::optional<int> declaredChannels(const std::string& path);

}  // namespace auralcrate::media
