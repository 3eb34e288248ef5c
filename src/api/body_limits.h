// The largest body each route takes, named for what fills it. Every line of
// the route table (the registration in each area's *_routes.cpp) states one
// of these next to its route. A body announced larger is answered 413 from its
// head; the reader of JSON bodies bounds what it builds by the same limit
// (jsonread::boundsFor), so a route's memory follows what its bodies need.
#pragma once

#include <cstdint>

#include "diagnostics/error_reports.h"
#include "http/router.h"
#include "http/server.h"
#include "playback/records.h"

namespace auralcrate::api {

inline constexpr std::uint64_t kKibibyte = 1024;
inline constexpr std::uint64_t kMebibyte = 1024 * kKibibyte;

// Sign-in, registration, edits, preferences, flags, settings: a few named
// texts, numbers and short lists, far below this.
inline constexpr http::BodyLimit kSmallJsonBody{64 * kKibibyte};
// Routes that read no body: a body sent anyway is neither read nor held; the
// route answers at once, and the connection ends after it unless the body
// was small and came with the head (http::kNoBodyRead).
inline constexpr http::BodyLimit kNoBody = http::kNoBodyRead;
// A list of song ids (a new playlist, songs added to one at once): room for
// about 25,000 ids of 36 characters, more than a whole household library
// added in one go.
inline constexpr http::BodyLimit kSongIdListBody{kMebibyte};
// The database inspector's one statement: far longer than anything an
// administrator types or pastes.
inline constexpr http::BodyLimit kStatementBody{kMebibyte};
// A batch of client error reports: the most events a batch may carry, each
// with its message and stack trace at the stored length and room for its
// short texts and context.
inline constexpr http::BodyLimit kErrorBatchBody{diagnostics::kMaxEventsPerBatch *
                                                 (2 * diagnostics::kMaxTextBytes + 8 * kKibibyte)};
// A playback command: the playback state's budget of song objects and room
// for the rest of the command around them.
inline constexpr http::BodyLimit kPlaybackCommandBody{playback::kMaxStateSongBytes + kMebibyte};
// Uploads and audio replacement (multipart audio files): the server's whole
// limit, which is also the ceiling of every other route.
inline constexpr http::BodyLimit kAudioUploadBody{http::kDefaultBodyLimit};

}  // namespace auralcrate::api
