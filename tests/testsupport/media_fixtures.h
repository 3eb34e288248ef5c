// Small media files generated with the real ffmpeg for tests: tones, silence,
// images and tagged files, a second long by default. Each generator throws
// std::runtime_error with ffmpeg's output when generation fails.
#pragma once

#include "testsupport/scratch_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace auralcrate::testsupport {

struct MediaTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
};

struct ToneOptions {
    double seconds = 1.0;
    int frequency = 440;
    std::optional<MediaTags> tags;
    // An image stored as the attached picture (MP3, FLAC and M4A only).
    std::optional<std::filesystem::path> picture;
};

// A sine tone; the container and codec follow from the extension
// (.wav, .mp3, .flac, .m4a, .ogg, .opus).
void makeTone(const std::filesystem::path& path, const ToneOptions& options = {});

// Digital silence of the given length.
void makeSilence(const std::filesystem::path& path, double seconds = 1.0);

// A test-pattern picture (.png, .jpg, .webp ...).
void makeImage(const std::filesystem::path& path, int width = 64, int height = 64);

// Shorthand for a tone carrying tags.
void makeTaggedFile(const std::filesystem::path& path, const MediaTags& tags, double seconds = 1.0);

}  // namespace auralcrate::testsupport
