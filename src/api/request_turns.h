// Whose turn a request takes on the handler threads, and whose shares of
// the body pools: its signed-in user's when the session is one the accounts
// have lately seen, otherwise its client address's, signed out. Read from
// the head alone and without waiting, so a cookie nobody knows (a forged
// one) only ever shares its address's turns and its place among the
// signed-out parties.
#pragma once

#include "auth/accounts.h"
#include "http/request.h"
#include "http/request_party.h"

namespace auralcrate::api {

http::RequestParty requestParty(const auth::Accounts& accounts, const http::Request& request);

}  // namespace auralcrate::api
