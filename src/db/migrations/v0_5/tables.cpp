#include "db/migrations/v0_5/v0_5.h"

namespace auralcrate::db::migrations::v0_5 {

// The statements are frozen copies of the schema script's, so the tables look
// the same whichever of the two created them.

Status addSearchHistory(Executor& tx) {
    return tx.execScript(R"sql(
CREATE TABLE IF NOT EXISTS search_history (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    query TEXT NOT NULL,
    last_used_at INTEGER NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 1,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_search_history_user_query ON search_history(user_id, query);
CREATE INDEX IF NOT EXISTS idx_search_history_user_recent ON search_history(user_id, last_used_at DESC);
)sql");
}

Status addSearchSongHistory(Executor& tx) {
    return tx.execScript(R"sql(
CREATE TABLE IF NOT EXISTS search_song_history (
    user_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    last_interacted_at INTEGER NOT NULL,
    interact_count INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (user_id, song_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_search_song_history_user_recent ON search_song_history(user_id, last_interacted_at DESC);
)sql");
}

Status addRecommendationHints(Executor& tx) {
    return tx.execScript(R"sql(
CREATE TABLE IF NOT EXISTS user_song_hints (
    user_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    weight REAL NOT NULL,
    updated_at INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'explicit',
    PRIMARY KEY (user_id, song_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_song_hints_user ON user_song_hints(user_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS user_artist_hints (
    user_id TEXT NOT NULL,
    artist_id TEXT NOT NULL,
    weight REAL NOT NULL,
    updated_at INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'explicit',
    PRIMARY KEY (user_id, artist_id, source),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (artist_id) REFERENCES artists(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_artist_hints_user ON user_artist_hints(user_id, updated_at DESC);
)sql");
}

}  // namespace auralcrate::db::migrations::v0_5
