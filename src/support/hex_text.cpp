/*
 * Writes the high half of each byte before the low half, keeping leading zeros, so the byte 0x0a
 * becomes "0a".
 */
#include "support/hex_text.h"

namespace auralcrate::support {

std::string lowerHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace auralcrate::support
