#include "library/missing_genres.h"

#include <string>

namespace auralcrate::library {

Result<std::int64_t> countSongsWithoutGenre(db::Executor& db) {
    auto row = db.queryRow("SELECT COUNT(*) FROM songs s WHERE " + std::string(kSongWithoutGenreCondition));
    if (!row) return row.error();
    return row->has_value() ? (*row)->integer(0) : 0;
}

}  // namespace auralcrate::library
