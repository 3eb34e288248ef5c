// Password rules and bcrypt hashing ("$2a$", cost 10).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace auralcrate::auth {

inline constexpr std::size_t kMinPasswordCodePoints = 6;
// bcrypt reads at most this many bytes; the library would silently ignore the rest.
inline constexpr std::size_t kMaxPasswordBytes = 72;
inline constexpr int kBcryptCost = 10;

// Unicode code points; each byte of an invalid sequence counts as one.
std::size_t countCodePoints(std::string_view text);

// The bcrypt hash text of the password's bytes. Fails with Invalid for a
// password over 72 bytes ("password must be at most 72 bytes") or one holding
// a NUL byte (which the hashing interface cannot carry).
Result<std::string> hashPassword(std::string_view password);

// True when the password matches the stored hash. A password that could never
// have been hashed (over 72 bytes, a NUL byte) never matches.
bool verifyPassword(std::string_view password, const std::string& hash);

// A bcrypt hash of the same cost that no password matches, made once per
// process: checked for a name that has no account, so that its answer takes
// as long as a wrong password's.
const std::string& standInHash();

// The bcrypt computations (hashes made, passwords checked) run since the
// process started, each within a place of the password gate.
std::uint64_t passwordHashesRun();

}  // namespace auralcrate::auth
