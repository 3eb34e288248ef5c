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

// statusForError(error.kind) with {"error": error.message}; a 500 carries
// the message into the request log.
http::Response errorReply(const Error& error);

// The reply for shown, with the text of the failure behind it (a storage
// error the client is not told) in the request log: "shown: cause".
http::Response errorReply(const Error& shown, const Error& cause);

}  // namespace auralcrate::api
