#include "db/migrations/v0_4/v0_4.h"
#include "db/schema.h"

namespace auralcrate::db::migrations::v0_4 {

Result<bool> columnExists(Executor& tx, const std::string& table, const std::string& column) {
    return db::columnExists(tx, table, column);
}

Result<bool> tableExists(Executor& tx, const std::string& name) {
    auto row = tx.queryRow("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
    if (!row) return row.error();
    return row->has_value();
}

}  // namespace auralcrate::db::migrations::v0_4
