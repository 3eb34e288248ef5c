#include <array>

#include "db/migrations/v0_5/v0_5.h"
#include "db/schema.h"

namespace auralcrate::db::migrations::v0_5 {
namespace {

struct ColumnAddition {
    const char* table;
    const char* column;
};

constexpr std::array<ColumnAddition, 9> kMusicBrainzColumns = {{
    {"songs", "musicbrainz_recording_id"},
    {"songs", "musicbrainz_release_id"},
    {"albums", "musicbrainz_release_id"},
    {"albums", "musicbrainz_release_group_id"},
    {"artists", "musicbrainz_id"},
    {"artists", "musicbrainz_sort_name"},
    {"artists", "musicbrainz_disambiguation"},
    {"artists", "musicbrainz_type"},
    {"artists", "musicbrainz_country"},
}};

}  // namespace

Status addMusicBrainzColumns(Executor& tx) {
    for (const auto& [table, column] : kMusicBrainzColumns) {
        auto exists = db::columnExists(tx, table, column);
        if (!exists) return exists.error();
        if (*exists) continue;
        // Table and column names come from the fixed list above.
        auto r = tx.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " TEXT");
        if (!r) return r.error();
    }
    return {};
}

}  // namespace auralcrate::db::migrations::v0_5
