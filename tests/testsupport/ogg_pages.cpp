/*
 * Rewrites the last Ogg page of a file: it finds the page, checks that it ends the file, stores
 * the new granule position and then the new checksum. The audio packets stay as they were.
 */
#include "testsupport/ogg_pages.h"

#include <array>
#include <stdexcept>
#include <string>

#include "testsupport/scratch_dir.h"

namespace auralcrate::testsupport {
namespace {

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, no reflection,
// initial value 0, over the page with its checksum field zeroed.
std::uint32_t oggCrc(const std::string& page) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    std::uint32_t crc = 0;
    for (unsigned char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ c) & 0xFF];
    return crc;
}

}  // namespace

void setLastPageGranule(const std::filesystem::path& path, std::uint64_t granule) {
    std::string bytes = readFile(path);
    const std::size_t at = bytes.rfind("OggS");
    if (at == std::string::npos || at + 27 > bytes.size()) throw std::runtime_error("no Ogg page");
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    // The segment table gives the payload size: two segments of 255 and 10 make 27 + 2 + 265 = 294
    // bytes.
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(bytes[at + 27 + i]);
    // An "OggS" found by chance inside packet data would normally fail here too.
    if (at + length != bytes.size()) throw std::runtime_error("the last page does not end the file");
    for (int i = 0; i < 8; ++i) bytes[at + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
    // The checksum covers its own field as zeros, so this must come before oggCrc().
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = 0;
    const std::uint32_t crc = oggCrc(bytes.substr(at, length));
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    writeFile(path, bytes);
}

std::uint64_t opusGranuleOf(double seconds) {
    // One second gives 48000 + 312 = 48312.
    return static_cast<std::uint64_t>(seconds * 48000) + 312;
}

}  // namespace auralcrate::testsupport
