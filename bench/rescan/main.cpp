// An unchanged ingest pass (every file already a song, sources kept) over the
// same files in a small and in a large library.
//
// Generates a few short tagged files, imports them with one pass, adds ready
// songs of other titles until the library holds the given size, then times
// further passes over the same files, which find every file a duplicate.
// Prints the time per file for each library size side by side with the load
// average; the target is at most 3 times the small library's time at the
// large one.
//
//   bench_rescan [files=300] [small=500] [large=20000] [parallel=4] [rounds=3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/open.h"
#include "ingest/pass.h"
#include "jobs/job_runtime.h"
#include "media/process_runner.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;

constexpr const char* kFormats[] = {".mp3", ".flac", ".m4a", ".ogg", ".opus"};

int argumentOr(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void generate(const fs::path& dir, int files) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) {
        std::string n = std::to_string(i);
        fs::path path = dir / ("Track " + n + kFormats[i % std::size(kFormats)]);
        auto run = media::runProgram(
            "ffmpeg",
            {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(220 + i) + ":sample_rate=48000:duration=0.3", "-metadata",
             "title=Track " + n, "-metadata", "artist=Artist " + std::to_string(i % 10), "-metadata",
             "album=Album " + std::to_string(i % 20), "-y", path.string()},
            media::Capture::BothStreams);
        if (!run.status.ok()) fail("generating " + path.string() + ": " + run.output);
    }
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Figure {
    int songs = 0;
    double msPerFile = 0;  // median of the rounds
    std::string load;
};

Figure measure(const fs::path& root, const fs::path& sources, int files, int songs, int parallel,
               int rounds) {
    const std::string tag = std::to_string(songs);
    auto db = db::open((root / ("library-" + tag + ".db")).string());
    if (!db) fail("database: " + db.error().message);
    jobs::JobRuntime runtime;
    ingest::Ingestor ingestor(**db, runtime.status, runtime.guards.ingest);
    ingest::ProcessSettings settings;
    settings.unprocessedDir = sources.string();
    settings.processedDir = (root / ("processed-" + tag)).string();
    settings.unprocessableDir = (root / ("unprocessable-" + tag)).string();
    settings.parallel = parallel;
    if (auto done = ingestor.process(settings); !done) fail("first pass: " + done.error().message);

    // The rest of the library: ready songs no file of the pass duplicates.
    auto padded = (*db)->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, "
        "status) SELECT printf('pad-%06d', i), printf('Other Song %06d', i), printf('Other Artist %03d', i % "
        "700), 'Other Album', printf('/elsewhere/%06d.flac', i), printf('/elsewhere/%06d.opus', i), 180, 0, "
        "'ready' FROM n",
        {static_cast<std::int64_t>(songs - files)});
    if (!padded) fail("padding: " + padded.error().message);

    std::vector<double> perFile;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        if (auto done = ingestor.process(settings); !done) fail("pass: " + done.error().message);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto status = runtime.status.getStatus();
        if (status.failed != 0 || status.processed != files)
            fail("the unchanged pass did not skip every file");
        perFile.push_back(seconds * 1000 / files);
    }
    auto count = (*db)->queryRow("SELECT COUNT(*) FROM songs");
    if (!count || !count->has_value() || (*count)->integer(0) != songs)
        fail("the pass imported a file again");
    std::sort(perFile.begin(), perFile.end());
    return {songs, perFile[perFile.size() / 2], loadAverage()};
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argumentOr(argc, argv, 1, 300);
    const int small = argumentOr(argc, argv, 2, 500);
    const int large = argumentOr(argc, argv, 3, 20000);
    const int parallel = argumentOr(argc, argv, 4, 4);
    const int rounds = argumentOr(argc, argv, 5, 3);
    if (small < files) fail("the small library must hold at least the files");
    log::setSink([](std::string_view) {});

    fs::path root = fs::temp_directory_path() / ("bench-rescan-" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::path sources = root / "unprocessed";
    generate(sources, files);

    std::vector<Figure> figures;
    for (int songs : {small, large})
        figures.push_back(measure(root, sources, files, songs, parallel, rounds));
    fs::remove_all(root);

    std::printf("unchanged pass over %d kept files, parallel %d, median of %d rounds\n", files, parallel,
                rounds);
    std::printf("%-10s %-14s %s\n", "songs", "ms per file", "load average");
    for (const Figure& f : figures) std::printf("%-10d %-14.3f %s\n", f.songs, f.msPerFile, f.load.c_str());
    std::printf("ratio %d / %d songs: %.2f (target: at most 3)\n", large, small,
                figures[1].msPerFile / figures[0].msPerFile);
    return 0;
}
