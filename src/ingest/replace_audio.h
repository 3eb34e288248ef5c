// Replacing a song's audio with an uploaded file while the song keeps its id,
// path, cover, tags and every link.
#pragma once

#include <string>

#include "db/database.h"
#include "media/normalization_settings.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::ingest {

enum class ReconvertOpus { No, Yes };

// Writes the new audio beside the song's processed file (an ".opus" upload is
// copied unchanged unless reconvert is asked, anything else is transcoded at
// opusKbps with the song's current tags), measures its duration (and loudness
// when enabled) there, and only then moves it over the processed file and
// stores the new values. On any failure the temporary file is removed and the
// song's audio and row stay as they were.
//
// Errors: "song not found" (NotFound), "processed path missing for song",
// "transcode: ...", "copy opus: ...", "duration: ...", "replace output: ...",
// "update song metadata: ...".
Status replaceSongAudio(db::Database& db, const std::string& songId, const std::string& newFilePath,
                        int opusKbps, ReconvertOpus reconvert,
                        const media::NormalizationSettings& normalization,
                        const Clock& clock = SystemClock::instance());

}  // namespace auralcrate::ingest
