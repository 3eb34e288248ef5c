#include "db/migrations/v0_6/v0_6.h"

namespace auralcrate::db::migrations::v0_6 {

// A frozen copy of the schema script's statements. Without them every file of
// a pass read all ready songs to find its duplicates, so an unchanged pass
// grew with the square of the library.
Status addDuplicateLookupIndexes(Executor& tx) {
    return tx.execScript(R"sql(
CREATE INDEX IF NOT EXISTS idx_songs_duplicate_key ON songs(LOWER(TRIM(artist)), LOWER(TRIM(title))) WHERE status = 'ready';
CREATE INDEX IF NOT EXISTS idx_songs_original_path ON songs(original_path);
)sql");
}

}  // namespace auralcrate::db::migrations::v0_6
