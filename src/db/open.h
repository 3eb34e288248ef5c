// Opening the process's database: pragmas, schema, top genres, migrations, the
// mapping of unmapped genres and then the readers beside the writer, in that
// order.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

// Opens the database at path and brings it up to date. A database that a newer
// version wrote is refused before anything is written to it. On any error
// after the file was opened the handle is closed before the error is returned.
Result<std::unique_ptr<Database>> open(const std::string& path);

}  // namespace auralcrate::db
