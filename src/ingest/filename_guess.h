// Names the ingest pass derives from paths: metadata guesses from a file's name
// and folder, and the one-path-element form of titles, artists and albums.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate::ingest {

// What a file's path suggests when its tags are incomplete.
struct FilenameGuess {
    std::string title;
    std::string artist;
    std::string album;
};

// Guesses title, artist and album from "Artist - Title [extra].ext" style names
// and the name of the folder holding the file.
FilenameGuess parseFilenameForMetadata(std::string_view path);

// Turns a free text into a name that is safe as a single path element: letters
// and digits of every script survive, a few punctuation marks too, everything
// else becomes "_". The result never contains "/" or control characters, is at
// most 100 bytes long and is never "." or ".." (those give "").
std::string sanitize(std::string_view text);

// The album folder of a song: processedDir/<artist>/<album>, each through
// sanitize, with "Unknown Artist" and "Unknown Album" for names that come out empty.
std::string songFolder(std::string_view processedDir, std::string_view artist, std::string_view album);

}  // namespace auralcrate::ingest
