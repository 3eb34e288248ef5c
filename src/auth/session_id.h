// Session identifiers: 32 secure random bytes as 64 lower-case hex characters
// in the cookie; the database keeps only their SHA-256, so a copy of the
// `sessions` table signs nobody in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"
#include "uuidgen/uuid.h"

namespace auralcrate::auth {

// The same kind of secure random source the identifier generator uses.
using RandomSource = uuidgen::RandomSource;

inline constexpr std::size_t kSessionIdBytes = 32;

Result<std::string> generateSessionId(const RandomSource& random);
// 64 lower-case hex characters, the only form a session id can take.
bool isWellFormedSessionId(std::string_view id);
// The key stored in sessions.id: lower-case hex SHA-256 of the id text.
std::string sessionKey(std::string_view id);

}  // namespace auralcrate::auth
