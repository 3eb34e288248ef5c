/*
 * Answers whether a table or column exists, turning a failed query into false, so callers cannot
 * tell a fault from absence.
 */
#include "api/schema_checks.h"

#include <array>
#include <string_view>

#include "db/schema.h"

namespace auralcrate::api {

bool tableExists(db::Executor& db, const std::string& name) {
    return db::tableExists(db, name).valueOr(false);
}

bool columnExists(db::Executor& db, const std::string& table, const std::string& column) {
    static constexpr std::array<std::string_view, 3> kTables = {"songs", "song_flags", "album_flags"};
    bool known = false;
    // The match is exact: "songs" passes, "Songs" does not.
    for (std::string_view allowed : kTables) known = known || table == allowed;
    if (!known) return false;
    return db::columnExists(db, table, column).valueOr(false);
}

}  // namespace auralcrate::api
