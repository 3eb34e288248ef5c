// Bytes written as lower-case hexadecimal text, two digits a byte (digests,
// random ids).
#pragma once

#include <cstddef>
#include <string>

namespace auralcrate::support {

std::string lowerHex(const unsigned char* bytes, std::size_t size);

}  // namespace auralcrate::support
