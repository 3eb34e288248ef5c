/*
 * Builds a fresh in-memory database with the program's own schema. Only a failed open returns
 * null; later failures mark the test as failed but still hand back the database.
 */
#include "testsupport/scratch_dir.h"
#include "testsupport/catalogue_db.h"

#include <gtest/gtest.h>

#include "db/schema.h"

namespace auralcrate::testsupport {

std::unique_ptr<auralcrate::db::Database> openCatalogueDatabase() {
    auto opened = auralcrate::db::Database::openFile(":memory:");
    if (!opened) {
        ADD_FAILURE() << opened.error().message;
        return nullptr;
    }
    auto database = std::move(*opened);
    // SQLite enforces foreign keys per connection, and by default not at all.
    if (auto done = database->execScript("PRAGMA foreign_keys = ON;"); !done)
        ADD_FAILURE() << done.error().message;
    if (auto done = auralcrate::db::applySchema(*database); !done) ADD_FAILURE() << done.error().message;
    return database;
}

}  // namespace auralcrate::testsupport
