/*
 * Both counts run one fixed COUNT(*) statement through a shared helper, which passes a query error
 * on unchanged and turns a missing row into 0, so callers get either an error or a number.
 */
#include "library/counts.h"

#include <string_view>

namespace auralcrate::library {
namespace {

Result<std::int64_t> countRows(db::Executor& db, std::string_view sql) {
    auto row = db.queryRow(sql);
    if (!row) return row.error();
    if (!row.value()) return std::int64_t{0};
    return row.value()->integer(0);
}

}  // namespace

Result<std::int64_t> countReadySongs(db::Executor& db) {
    return countRows(db, "SELECT COUNT(*) FROM songs WHERE status = 'ready'");
}

Result<std::int64_t> countPendingFiles(db::Executor& db) {
    return countRows(db, "SELECT COUNT(*) FROM pending_metadata");
}

}  // namespace auralcrate::library
