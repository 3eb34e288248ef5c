// A fresh database for domain tests.
#pragma once

#include <memory>

#include "db/database.h"

namespace auralcrate::testsupport {

// An in-memory database with the tables the account, session and settings
// code uses. Fails the calling test when it cannot be created.
std::unique_ptr<db::Database> openTestDatabase();

}  // namespace auralcrate::testsupport
