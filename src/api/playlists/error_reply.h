// Stand-in for the one error mapper until it lands: kind to status.
#pragma once

#include "http/response.h"
#include "support/result.h"

namespace auralcrate::api::playlists {

inline http::Response errorReply(const Error& error) {
    switch (error.kind) {
        case ErrorKind::NotFound:
            return http::Response::jsonError(404, error.message);
        case ErrorKind::Invalid:
            return http::Response::jsonError(400, error.message);
        default:
            return http::Response::jsonError(500, error.message);
    }
}

}  // namespace auralcrate::api::playlists
