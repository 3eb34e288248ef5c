// The process-wide identifier generator: every new row id comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace auralcrate::uuidgen {

// Fills the buffer with secure random bytes; false when the source failed.
using RandomSource = std::function<bool(std::uint8_t* out, std::size_t size)>;

// A random version-4 UUID in canonical lower-case form; if the random source
// fails, logs "GenerateUUID: ..." and returns a version-5 UUID (OID name space)
// over the decimal text of the current Unix time in nanoseconds. Never fails.
std::string generateUUID();
std::string generateUUID(const RandomSource& random);

}  // namespace auralcrate::uuidgen
