#include "db/migrations/v0_4/v0_4.h"

namespace auralcrate::db::migrations::v0_4 {

// The statements are frozen copies of the schema script's, so the tables look
// the same whichever of the two created them.

Status addUserAlbumLinks(Executor& tx) {
    return tx.execScript(R"sql(
CREATE TABLE IF NOT EXISTS user_album_links (
    user_id TEXT NOT NULL,
    album_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, album_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (album_id) REFERENCES albums(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_album_links_user ON user_album_links(user_id);
)sql");
}

Status addListeningHistoryAggregates(Executor& tx) {
    return tx.execScript(R"sql(
CREATE TABLE IF NOT EXISTS listening_history_aggregates (
    user_id TEXT NOT NULL,
    bucket_start INTEGER NOT NULL,
    bucket_end INTEGER NOT NULL,
    play_count INTEGER NOT NULL DEFAULT 0,
    listen_ms INTEGER NOT NULL DEFAULT 0,
    top_songs_json TEXT NOT NULL DEFAULT '[]',
    top_artists_json TEXT NOT NULL DEFAULT '[]',
    top_genres_json TEXT NOT NULL DEFAULT '[]',
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, bucket_start),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_listening_history_aggregates_user ON listening_history_aggregates(user_id, bucket_start DESC);
)sql");
}

}  // namespace auralcrate::db::migrations::v0_4
