/*
 * Turns domain errors into HTTP replies; the two-argument form builds on the one-argument form,
 * whose status comes from statusForError.
 */
#include "api/error_reply.h"

namespace auralcrate::api {

int statusForError(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Invalid:
            return 400;
        case ErrorKind::Unauthorized:
            return 401;
        case ErrorKind::Forbidden:
            return 403;
        case ErrorKind::NotFound:
            return 404;
        case ErrorKind::Conflict:
            return 409;
        case ErrorKind::Unavailable:
            return 503;
        case ErrorKind::Internal:
            // Leaves the switch, so Internal shares the 500 below with any value outside the enum.
            break;
    }
    return 500;
}

http::Response errorReply(const Error& error) {
    return http::Response::jsonError(statusForError(error.kind), error.message);
}

http::Response errorReply(const Error& shown, const Error& cause) {
    http::Response response = errorReply(shown);
    // Set after the reply is built from shown, so the cause reaches only this field.
    response.error = shown.message + ": " + cause.message;
    return response;
}

}  // namespace auralcrate::api
