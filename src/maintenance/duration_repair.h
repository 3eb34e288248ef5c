// Repair of songs whose duration was stored as 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::maintenance {

// Measures every ready song with duration 0 again and stores what it finds.
// Reports only to the program log; keeps no state, so runs may overlap. A file
// shorter than a second measures 0 again and stays for the next run.
void fixMissingDurations(db::Database& db);

// Measures a file's duration in whole seconds.
using DurationProbe = std::function<Result<std::int64_t>(const std::string& path)>;

// The same with another way of measuring (the default is ffprobe).
void fixMissingDurations(db::Database& db, const DurationProbe& measure);

}  // namespace auralcrate::maintenance
