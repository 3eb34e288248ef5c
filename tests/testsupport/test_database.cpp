#include "testsupport/test_database.h"

#include <gtest/gtest.h>

namespace auralcrate::testsupport {
namespace {

constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    is_admin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS playlists (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    default_type TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_listened_at INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pinned_at INTEGER,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_playlists_user_default_type
    ON playlists(user_id, default_type) WHERE default_type IS NOT NULL;
)sql";

}  // namespace

std::unique_ptr<db::Database> openTestDatabase() {
    auto database = db::Database::openFile(":memory:");
    EXPECT_TRUE(database.ok()) << database.error().message;
    if (!database) return nullptr;
    auto schema = (*database)->execScript(kSchema);
    EXPECT_TRUE(schema.ok()) << schema.error().message;
    return std::move(database.value());
}

}  // namespace auralcrate::testsupport
