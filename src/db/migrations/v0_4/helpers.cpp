#include "db/migrations/v0_4/v0_4.h"

namespace auralcrate::db::migrations::v0_4 {

Result<bool> tableExists(Executor& tx, const std::string& name) {
    auto row = tx.queryRow("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
    if (!row) return row.error();
    return row->has_value();
}

}  // namespace auralcrate::db::migrations::v0_4
