// The server of the home benchmark: the recommender benchmark's generated
// library (100,000 songs, 1,000,000 listens) with "forYouEnabled" on and 100
// liked songs of the measured user, served by the real application from the
// given working directory on 127.0.0.1 and a free port.
//
// Before it serves, it warms the measured user's recommendation cache and
// times `regenerateForUser` (the first call creates the For You playlists,
// the later ones rewrite them, all with the warm cache), printing one
// "regenerate_ms <n> <ms>" line per call. It then prints
// "listening <port> <session>" (a session of the measured user) and serves
// until its standard input closes.
//
// A database already in the working directory is used as it is (a library
// this program generated before), so that two builds can be measured on the
// same library.
//
//   bench_home <working-directory> [regenerations=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "../recommend/library.h"
#include "api/listening/recommendation_engine.h"
#include "app/application.h"
#include "auth/liked_playlist.h"
#include "auth/password.h"
#include "config/settings_store.h"
#include "db/open.h"
#include "foryou/regenerate.h"
#include "recommend/engine.h"
#include "support/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;
using Steady = std::chrono::steady_clock;

constexpr std::int64_t kLikedSongs = 100;
// The generated users have no usable password; the measured one gets this.
constexpr const char* kMeasuredUserName = "user0";
constexpr const char* kPassword = "bench-password";

[[noreturn]] void fail(const std::string& what) {
    std::cerr << what << '\n';
    std::exit(1);
}

double millisSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// The library of the recommender benchmark, For You switched on, and liked
// songs of a tenth of the artists, so that every template has its input.
void prepareDatabase(const fs::path& file) {
    auto opened = db::open(file.string());
    if (!opened) fail("open: " + opened.error().message);
    db::Database& db = **opened;
    const std::int64_t now = SystemClock::instance().nowSeconds();
    const auto started = Steady::now();
    if (auto generated = bench::generateLibrary(db, now); !generated)
        fail("generate: " + generated.error().message);

    config::SettingsStore store(db);
    config::Settings settings;
    if (auto read = store.get(settings); !read) fail("settings: " + read.error().message);
    settings.forYouEnabled = true;
    if (auto written = store.set(settings); !written) fail("settings: " + written.error().message);

    auto hash = auth::hashPassword(kPassword);
    if (!hash) fail("password: " + hash.error().message);
    if (auto set = db.exec("UPDATE users SET password_hash = ? WHERE id = ?",
                           {*hash, std::string(bench::kMeasuredUser)});
        !set || *set != 1) {
        fail("the measured user's password could not be set");
    }

    auto liked = auth::ensureLikedPlaylist(db, bench::kMeasuredUser, now);
    if (!liked) fail("liked playlist: " + liked.error().message);
    auto filled = db.exec(
        "INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
        "SELECT 'liked-' || rowid, ?, id, rowid, ? FROM songs WHERE rowid % 1009 = 0 LIMIT ?",
        {*liked, now, kLikedSongs});
    if (!filled) fail("liked songs: " + filled.error().message);
    std::printf("generated %d songs, %d listens in %.1f s\n", bench::librarySize().songs,
                bench::librarySize().listens, millisSince(started) / 1000);
}

// The measured user's recommendation list computed and kept, as large as
// any caller asks for (the For You builder asks for 240).
void warmRecommendations(const recommend::Engine& engine) {
    const auto started = Steady::now();
    auto ids = recommend::getRecommendedSongsCached(engine, bench::kMeasuredUser, "", 240);
    if (!ids) fail("recommend: " + ids.error().message);
    std::printf("warm_ms %.1f (%zu ids)\n", millisSince(started), ids->songIds.size());
    // Once more past the cache, with the library already read: the scorer as
    // the overview runs it.
    const auto again = Steady::now();
    auto scored = recommend::getRecommendedSongs(engine, bench::kMeasuredUser, "", 240);
    if (!scored) fail("recommend: " + scored.error().message);
    std::printf("scorer_ms %.1f (%zu ids, the library kept)\n", millisSince(again), scored->size());
}

void timeRegenerations(api::AppContext& context, const recommend::Engine& engine, int calls) {
    config::Settings settings;
    if (auto read = context.settings.get(settings); !read) fail("settings: " + read.error().message);
    for (int i = 1; i <= calls; ++i) {
        const auto started = Steady::now();
        if (auto done = foryou::regenerateForUser(engine, bench::kMeasuredUser, settings); !done)
            fail("regenerate: " + done.error().message);
        std::printf("regenerate_ms %d %.1f\n", i, millisSince(started));
        std::fflush(stdout);
    }
    auto count = context.db.queryRow(
        "SELECT COUNT(*) FROM playlists WHERE user_id = ? AND default_type LIKE 'for_you:%'",
        {std::string(bench::kMeasuredUser)});
    if (!count || !*count) fail("counting the playlists failed");
    std::printf("for_you_playlists %lld\n", static_cast<long long>((*count)->integer(0)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_home <working-directory> [regenerations=5]\n";
        return 2;
    }
    const int regenerations = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 5;
    const fs::path work = argv[1];
    const fs::path database = work / app::kDatabaseFile;
    if (fs::exists(database)) {
        std::printf("reusing the library in %s\n", database.c_str());
    } else {
        prepareDatabase(database);
    }

    app::AppOptions options;
    options.workingDirectory = work;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.requestLog = [](std::string_view) {};
    app::Application application(std::move(options));
    if (!application.start().ok()) return 1;
    std::thread server([&application] { (void)application.serve(); });

    api::AppContext& context = application.context();
    const recommend::Engine engine = api::recommendationEngine(context);
    warmRecommendations(engine);
    timeRegenerations(context, engine, regenerations);

    auto signIn = context.accounts.login(kMeasuredUserName, kPassword);
    if (!signIn) fail("login: " + signIn.error().message);
    std::cout << "listening " << application.port() << ' ' << signIn->sessionId << std::endl;

    char ignored = 0;
    while (std::cin.get(ignored)) {
    }
    application.stop();
    server.join();
    return 0;
}
