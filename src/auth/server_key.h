// The server's secret keys, made once from the secure random source and kept
// in the database's `server_keys` table, which the database inspector cannot
// read. Never logged.
#pragma once

#include <string>
#include <string_view>

#include "auth/session_id.h"
#include "db/database.h"
#include "support/result.h"

namespace auralcrate::auth {

// The key stored under `name`, made and stored first when there is none.
// Errors: the random source's, the database's.
Result<std::string> storedServerKey(db::Database& db, std::string_view name,
                                    const RandomSource& random = uuidgen::secureRandom);

// The stored key, or, when it cannot be read or stored, one that lasts as
// long as the process (the failure is logged, the key never is).
std::string serverKey(db::Database& db, std::string_view name,
                      const RandomSource& random = uuidgen::secureRandom);

}  // namespace auralcrate::auth
