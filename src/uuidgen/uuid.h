// The process-wide identifier generator: every new row id comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::uuidgen {

// Fills the buffer with secure random bytes; an error names why it could not.
using RandomSource = std::function<Status(std::uint8_t* out, std::size_t size)>;

// The operating system's secure random source (OpenSSL RAND_bytes).
Status secureRandom(std::uint8_t* out, std::size_t size);

// A random version-4 UUID in canonical lower-case form; if the random source
// fails, logs "GenerateUUID: ..." and returns a version-5 UUID (OID name space)
// over the decimal text of the current Unix time in nanoseconds. Never fails.
std::string generateUUID();
std::string generateUUID(const RandomSource& random, const Clock& clock = SystemClock::instance());

// The name-based version-5 UUID (SHA-1) of `name` in the RFC 4122 OID name space.
std::string oidNameUUID(std::string_view name);

}  // namespace auralcrate::uuidgen
