// The one place where a domain error becomes a reply: its kind chooses the
// status, its message travels unchanged as {"error": message}. A route that
// answers with a fixed text of its own puts that text into the error.
#pragma once

#include "http/response.h"
#include "support/result.h"

namespace auralcrate::api {

// invalid 400, unauthorized 401, forbidden 403, not found 404, conflict 409,
// internal (storage and every other failure) 500.
int statusForError(ErrorKind kind);

// statusForError(error.kind) with {"error": error.message}.
http::Response errorReply(const Error& error);

}  // namespace auralcrate::api
