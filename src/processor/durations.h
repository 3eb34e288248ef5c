// Repair of songs whose duration was stored as 0.
#pragma once

#include "db/database.h"

namespace auralcrate::processor {

// Measures every ready song with duration 0 again and stores what it finds.
// Reports only to the program log; keeps no state, so runs may overlap. A file
// shorter than a second measures 0 again and stays for the next run.
void fixMissingDurations(db::Database& db);

}  // namespace auralcrate::processor
