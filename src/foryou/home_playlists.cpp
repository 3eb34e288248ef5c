/*
 * Answers the home page from the stored playlists and moves any rebuilding to a background task,
 * so the request does not wait for it. The list is read first and shouldRefresh judges its age;
 * triggerAsyncRefresh then takes the user's lock and hands it to the task inside a HeldRefresh.
 * The lock comes free when the task is destroyed, and a later listing shows the new playlists.
 */
#include "foryou/home_playlists.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foryou/regenerate.h"
#include "support/log.h"

namespace auralcrate::foryou {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kDefaultRefreshSeconds = 86400;

// Releases the user's refresh lock when the task ends, however it ends.
class HeldRefresh {
public:
    HeldRefresh(RefreshLocks& locks, std::string userId) : locks_(&locks), userId_(std::move(userId)) {}
    // Clears the source's pointer so that only the last holder releases. Otherwise the local
    // object in triggerAsyncRefresh would free the lock on return, while the task still runs.
    HeldRefresh(HeldRefresh&& other) noexcept
        : locks_(std::exchange(other.locks_, nullptr)), userId_(std::move(other.userId_)) {}
    HeldRefresh(const HeldRefresh&) = delete;
    HeldRefresh& operator=(const HeldRefresh&) = delete;
    HeldRefresh& operator=(HeldRefresh&&) = delete;
    ~HeldRefresh() {
        if (locks_ != nullptr) locks_->release(userId_);
    }

private:
    RefreshLocks* locks_;
    std::string userId_;
};

}  // namespace

bool RefreshLocks::tryAcquire(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // operator[] makes a false entry for an unknown user, so the first attempt succeeds without a
    // separate insert.
    bool& held = held_[userId];
    if (held) return false;
    held = true;
    return true;
}

void RefreshLocks::release(const std::string& userId) {
    std::lock_guard lock(mutex_);
    held_[userId] = false;
}

bool shouldRefresh(const config::Settings& settings, const std::vector<HomePlaylist>& playlists,
                   std::int64_t now) {
    if (!settings.forYouEnabled) return false;
    if (playlists.empty()) return true;
    std::int64_t newest = 0;
    for (const HomePlaylist& playlist : playlists) newest = std::max(newest, playlist.updatedAt);
    if (newest <= 0) return true;
    const std::int64_t hours = settings.forYouRefreshHours;
    std::int64_t interval = kDefaultRefreshSeconds;
    // The test comes before the multiplication because signed overflow is undefined; a huge
    // setting becomes the longest possible interval. An ordinary 6 hours gives 21600 seconds, so
    // an update at 1000 is due again from 22600.
    if (hours > std::numeric_limits<std::int64_t>::max() / kSecondsPerHour)
        interval = std::numeric_limits<std::int64_t>::max();
    else if (hours > 0)
        interval = hours * kSecondsPerHour;
    return now - newest >= interval;
}

bool triggerAsyncRefresh(const ForYou& forYou, const std::string& userId, const config::Settings& settings) {
    if (!forYou.locks.tryAcquire(userId)) return false;
    // Wrapped directly after the lock is taken, so the lock is also released if starting the task
    // throws. The guard points to forYou.locks, which must therefore outlive the task.
    HeldRefresh held(forYou.locks, userId);
    forYou.tasks.start([engine = forYou.engine, userId, settings, held = std::move(held)]() {
        if (auto done = regenerateForUser(engine, userId, settings); !done)
            log::printf("for_you regenerate failed user={} err={}", userId, done.error().message);
    });
    return true;
}

Result<std::vector<HomePlaylist>> getHomeForYouPlaylists(const ForYou& forYou, const std::string& userId,
                                                         const config::Settings& settings) {
    // The outcome of the delete is ignored: the caller gets an empty list either way, and each
    // later call with the setting off tries again.
    if (!settings.forYouEnabled) {
        (void)deleteAllForYouPlaylists(forYou.engine.db, userId);
        return std::vector<HomePlaylist>{};
    }
    auto playlists = listForYouPlaylists(forYou.engine.db, userId);
    if (!playlists) return playlists.error();
    if (shouldRefresh(settings, *playlists, forYou.engine.clock.nowSeconds()))
        triggerAsyncRefresh(forYou, userId, settings);
    return playlists;
}

}  // namespace auralcrate::foryou
