// The For You playlists of the home page, and their lazy refresh: a listing
// that finds the newest playlist older than the refresh interval starts one
// background regeneration of the user, never two at a time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/settings.h"
#include "foryou/playlist_store.h"
#include "jobs/task_runner.h"
#include "recommend/engine.h"
#include "support/result.h"

namespace auralcrate::foryou {

// One refresh lock per user, taken without waiting; an entry is made on the
// user's first refresh and kept for the life of the process. The lock is
// released by the background task, on another thread than the one that took it.
class RefreshLocks {
public:
    // True when the user's lock was free and is now held by the caller.
    bool tryAcquire(const std::string& userId);
    void release(const std::string& userId);

private:
    std::mutex mutex_;
    std::map<std::string, bool> held_;
};

// What the listing and the refresh use: the recommender's state, the
// background tasks the application waits for, and the refresh locks.
struct ForYou {
    recommend::Engine engine;
    jobs::JobTasks& tasks;
    RefreshLocks& locks;
};

// Whether the listed playlists are due for a regeneration at `now`: never with
// "forYouEnabled" off; always without playlists or update times; otherwise
// once "forYouRefreshHours" have passed since the newest update (24 hours when
// that is not positive).
bool shouldRefresh(const config::Settings& settings, const std::vector<HomePlaylist>& playlists,
                   std::int64_t now);

// Starts a background regeneration of the user on a copy of the settings
// unless one is running; true when it started one.
bool triggerAsyncRefresh(const ForYou& forYou, const std::string& userId, const config::Settings& settings);

// With "forYouEnabled" off deletes the user's generated playlists and gives
// none; otherwise lists the non-empty ones and starts a refresh when one is
// due (the list is the one read before it).
Result<std::vector<HomePlaylist>> getHomeForYouPlaylists(const ForYou& forYou, const std::string& userId,
                                                         const config::Settings& settings);

}  // namespace auralcrate::foryou
