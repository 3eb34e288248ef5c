// Ogg files whose last page claims another length than their packets hold:
// the granule position of the last page rewritten (its checksum with it).
#pragma once

#include <cstdint>
#include <filesystem>

namespace auralcrate::testsupport {

// Sets the granule position of the file's last Ogg page, in 48 kHz samples
// as Opus counts them, and recomputes that page's checksum.
void setLastPageGranule(const std::filesystem::path& path, std::uint64_t granule);

// The granule position of a length in seconds, with the 312 samples of
// pre-skip ffmpeg's encoder writes.
std::uint64_t opusGranuleOf(double seconds);

}  // namespace auralcrate::testsupport
