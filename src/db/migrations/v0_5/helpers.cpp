#include "db/migrations/v0_5/v0_5.h"
#include "db/schema.h"

namespace auralcrate::db::migrations::v0_5 {

Result<bool> columnExists(Executor& tx, const std::string& table, const std::string& column) {
    return db::columnExists(tx, table, column);
}

}  // namespace auralcrate::db::migrations::v0_5
