// The recommender on a large library: 100,000 ready songs (1,000 artists, 50
// genres; nine in ten with genres of their own, the rest through their
// artist), 1,000,000 listens of 10 users over 90 days (200,000 of the measured
// user; one in ten a skip; mixed listening modes) and 200 hints.
//
// Times a computation of 60 ids (target p99 <= 1 s) right after a library
// change, so that it reads the library, and with the library kept from the
// call before; a cache hit (target p99 <= 1 ms) and a recent-history seeding
// of a missing entry (target p99 <= 0.5 s); then runs the candidate and
// affinity statements alone in the sqlite3 shell and prints the
// computation's time over theirs (target <= 1.3).
//
//   bench_recommend [calls=30]      (BENCH_KEEP_DATABASE=1 keeps the generated file)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/open.h"
#include "library.h"
#include "listening/recent_history.h"
#include "media/process_runner.h"
#include "recommend/engine.h"
#include "recommend/library_snapshot.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;
using Steady = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double millisSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[static_cast<std::size_t>(std::max(0.0, q * ms.size() - 1e-9))]; };
    return {at(0.50), at(0.99)};
}

Figures time(int calls, const std::function<void()>& call) {
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const auto start = Steady::now();
        call();
        ms.push_back(millisSince(start));
    }
    return figures(std::move(ms));
}

void print(const char* what, const Figures& f, double targetMs) {
    std::printf("%-38s p50 %9.3f ms   p99 %9.3f ms   (target p99 <= %g ms)\n", what, f.p50, f.p99, targetMs);
}

// Mean milliseconds of one round of the statements in the sqlite3 shell, the
// shell's start-up subtracted.
double shellRound(const std::string& database, const std::string& statements, const fs::path& dir,
                  int rounds) {
    auto run = [&](int n) {
        const fs::path script = dir / "reference.sql";
        std::ofstream out(script);
        out << ".output /dev/null\n";
        for (int i = 0; i < n; ++i) out << statements;
        out.close();
        const auto start = Steady::now();
        auto outcome =
            media::runProgram("sqlite3", {database, ".read " + script.string()}, media::Capture::BothStreams);
        if (!outcome.status.ok()) fail("sqlite3: " + outcome.status.error().message + " " + outcome.output);
        if (!outcome.output.empty()) fail("sqlite3 said: " + outcome.output);
        return millisSince(start);
    };
    run(1);  // warm the page cache like the computation's first call did
    const double empty = run(0);
    return (run(rounds) - empty) / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 30;
    const bool generateOnly = argc > 2 && std::string(argv[2]) == "generate";
    log::setSink([](std::string_view) {});  // the cache logs every hit and write

    const fs::path dir =
        fs::temp_directory_path() / ("auralcrate-bench-recommend-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "auralcrate.db").string();
    auto opened = db::open(path);
    if (!opened) fail("open: " + opened.error().message);
    db::Database& db = **opened;

    const std::int64_t now = SystemClock::instance().nowSeconds();
    auto started = Steady::now();
    if (auto generated = bench::generateLibrary(db, now); !generated)
        fail("generate: " + generated.error().message);
    std::printf("generated %d songs, %d listens in %.1f s (%s)\n", bench::librarySize().songs,
                bench::librarySize().listens, millisSince(started) / 1000, path.c_str());

    if (generateOnly) return 0;
    config::SettingsStore settings(db);
    cache::Cache cache;
    recommend::SystemRandomSource random;
    recommend::ListeningModePresets presets;
    const recommend::Engine engine{db, settings, cache, SystemClock::instance(), random, presets};
    const listening::History history{db, settings, cache, SystemClock::instance()};
    const std::string user = bench::kMeasuredUser;

    std::size_t computed = 0;
    auto compute = [&] {
        auto ids = recommend::getRecommendedSongs(engine, user, "", 60);
        if (!ids) fail("recommend: " + ids.error().message);
        computed = ids->size();
    };
    // A write that changes no value but counts as a library change, so the
    // next computation reads the library again (outside the timed call).
    auto touchLibrary = [&] {
        if (!db.exec("UPDATE songs SET title = title WHERE id = 'song-000000'"))
            fail("the library write failed");
    };
    std::vector<double> coldMs;
    for (int i = 0; i < calls; ++i) {
        touchLibrary();
        const auto start = Steady::now();
        compute();
        coldMs.push_back(millisSince(start));
    }
    const Figures cold = figures(coldMs);
    if (computed != 60) fail("the computation gave " + std::to_string(computed) + " ids");
    print("GetRecommendedSongs, library changed", cold, 1000);
    compute();  // the library is kept from here on
    const Figures warm = time(calls, compute);
    print("GetRecommendedSongs, library kept", warm, 1000);
    {
        const std::size_t before = mallinfo2().uordblks;
        auto library = recommend::LibrarySnapshot::load(db);
        if (!library) fail("library: " + library.error().message);
        std::printf("(the kept library holds %zu candidates in %.1f MB of heap)\n",
                    library->candidates().size(),
                    static_cast<double>(mallinfo2().uordblks - before) / (1024 * 1024));
    }

    if (!recommend::getRecommendedSongsCached(engine, user, "", 20)) fail("cached list");
    const Figures hit = time(std::max(calls, 1000), [&] {
        auto ids = recommend::getRecommendedSongsCached(engine, user, "", 20);
        if (!ids || !ids->fromCache) fail("expected a cache hit");
    });
    print("GetRecommendedSongsCached (hit)", hit, 1);

    std::size_t buckets = 0, items = 0;
    const Figures seed = time(calls, [&] {
        cache.remove(cache::recentHistoryKey(user));
        auto seeded = listening::ensureRecentHistorySeeded(history, user);
        if (!seeded || seeded->fromCache) fail("expected a seeding");
        buckets = seeded->buckets.size();
        items = seeded->items.size();
    });
    std::printf("(seeding kept %zu recent listens and %zu weekly buckets)\n", items, buckets);
    print("EnsureRecentHistorySeeded (miss)", seed, 500);

    const double reference = shellRound(path, bench::referenceStatements(now), dir, 5);
    std::printf("candidate + affinity statements in the sqlite3 shell: %.1f ms per round\n", reference);
    std::printf(
        "computation p50 / statements: %.2f with the library read, %.2f with it kept   (target <= 1.3)\n",
        cold.p50 / reference, warm.p50 / reference);

    opened->reset();
    if (std::getenv("BENCH_KEEP_DATABASE") == nullptr) fs::remove_all(dir);
    return 0;
}
