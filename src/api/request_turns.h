// Whose turn a request takes on the handler threads: its signed-in user's
// when the session is one the accounts have lately seen, otherwise its
// client address. Read from the head alone and without waiting, so a cookie
// nobody knows (a forged one) only ever shares its address's turns.
#pragma once

#include <functional>
#include <string>

#include "auth/accounts.h"
#include "http/request.h"

namespace auralcrate::api {

std::string requestTurnKey(const auth::Accounts& accounts, const http::Request& request);

}  // namespace auralcrate::api
