// A fresh, fully migrated database for domain tests.
#pragma once

#include <filesystem>
#include <memory>

#include "db/database.h"

namespace auralcrate::testsupport {

// An in-memory database opened the way start-up opens the real one (pragmas,
// schema, migrations). Fails the calling test when it cannot be opened.
std::unique_ptr<db::Database> openTestDatabase();

// The same on a file in `folder`, which alone gives readers beside the writer.
std::unique_ptr<db::Database> openTestDatabaseIn(const std::filesystem::path& folder);

}  // namespace auralcrate::testsupport
