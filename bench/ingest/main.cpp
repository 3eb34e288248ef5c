// The ingest pass against the bare transcodes it is made of.
//
// Generates N tagged files in a mix of formats, imports them with one ingest
// pass (parallel = number of cores unless given, all services off, loudness off),
// then runs the same ffmpeg transcodes on the same sources with xargs -P and the
// same parallelism (Opus sources are copied, as the pass copies them). Prints
// files per second for both and the ratio of the wall times; the target is a
// pass that takes at most 1.10 times the bare transcodes. A second pass over
// the same sources with loudness analysis on gives the cost of the analysis
// (target: at most 1.50 times the pass without it).
//
//   bench_ingest [files=100] [parallel=cores] [seconds=60]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/open.h"
#include "ingest/pass.h"
#include "ingest/walk.h"
#include "jobs/job_runtime.h"
#include "media/process_runner.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;

constexpr int kKbps = 128;
constexpr const char* kFormats[] = {".mp3", ".flac", ".m4a", ".ogg", ".wav", ".opus"};
// Arguments of one transcode as transcodeToOpus passes them.
constexpr int kTranscodeArgs = 21;

int argumentOr(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

struct Source {
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
};

void generate(const Source& source, int seconds, int frequency) {
    std::vector<std::string> args = {"-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=" + std::to_string(frequency) +
                                         ":sample_rate=44100:duration=" + std::to_string(seconds),
                                     "-metadata",
                                     "title=" + source.title,
                                     "-metadata",
                                     "artist=" + source.artist,
                                     "-metadata",
                                     "album=" + source.album,
                                     "-y",
                                     source.path};
    auto run = media::runProgram("ffmpeg", args, media::Capture::BothStreams);
    if (!run.status.ok())
        fail("generating " + source.path + " failed: " + run.status.error().message + "\n" + run.output);
}

std::vector<Source> generateAll(const fs::path& dir, int files, int seconds, int parallel) {
    fs::create_directories(dir);
    std::vector<Source> sources;
    for (int i = 0; i < files; ++i) {
        std::string n = std::to_string(i);
        std::string artist = "Artist " + std::to_string(i % 10);
        // The name repeats the tags: WAV files carry no tags the pass reads.
        std::string name = artist + " - Track " + n + kFormats[i % std::size(kFormats)];
        sources.push_back({(dir / name).string(), "Track " + n, artist, "Album " + std::to_string(i % 20)});
    }
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < files; i = next++) generate(sources[i], seconds, 220 + 7 * i);
        });
    }
    for (auto& worker : workers) worker.join();
    return sources;
}

// The 1-, 5- and 15-minute load average, printed beside each figure, since
// the machine the benchmark runs on may be shared.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Loudness { Off, On };

// One pass into a processed folder and database of its own, so the passes
// with and without loudness analysis import the same sources from scratch.
double runPass(const fs::path& root, int parallel, Loudness loudness) {
    const std::string tag = loudness == Loudness::On ? "loudness" : "plain";
    auto db = db::open((root / ("bench-" + tag + ".db")).string());
    if (!db) fail("database: " + db.error().message);
    jobs::JobRuntime runtime;
    ingest::Ingestor ingestor(**db, runtime.status, runtime.guards.ingest);
    ingest::ProcessSettings settings;
    settings.unprocessedDir = (root / "unprocessed").string();
    settings.processedDir = (root / ("processed-" + tag)).string();
    settings.unprocessableDir = (root / "unprocessable").string();
    settings.parallel = parallel;
    settings.opusKbps = kKbps;
    settings.normalization.enabled = loudness == Loudness::On;

    auto start = std::chrono::steady_clock::now();
    if (auto done = ingestor.process(settings); !done) fail("pass: " + done.error().message);
    double elapsed = secondsSince(start);
    auto status = runtime.status.getStatus();
    if (status.failed != 0 || status.processed != status.total) {
        if (status.errors) {
            for (const auto& e : *status.errors) std::fprintf(stderr, "%s\n", e.c_str());
        }
        fail("pass: " + std::to_string(status.failed) + " of " + std::to_string(status.total) +
             " files failed");
    }
    return elapsed;
}

// The transcodes through xargs -P; the Opus sources are copied inside the
// timed part, as the pass copies them.
double runBare(const std::vector<Source>& sources, const fs::path& out, int parallel) {
    fs::create_directories(out);
    fs::path list = out / "arguments";
    std::ofstream arguments(list, std::ios::binary);
    std::vector<const Source*> opus;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        if (ingest::lowerExtension(s.path) == ".opus") {
            opus.push_back(&s);
            continue;
        }
        std::vector<std::string> args = {"-i",
                                         s.path,
                                         "-c:a",
                                         "libopus",
                                         "-b:a",
                                         std::to_string(kKbps) + "k",
                                         "-vn",
                                         "-metadata",
                                         "title=" + s.title,
                                         "-metadata",
                                         "artist=" + s.artist,
                                         "-metadata",
                                         "album=" + s.album,
                                         "-metadata:s:a",
                                         "title=" + s.title,
                                         "-metadata:s:a",
                                         "artist=" + s.artist,
                                         "-metadata:s:a",
                                         "album=" + s.album,
                                         "-y",
                                         (out / ("bare-" + std::to_string(i) + ".opus")).string()};
        for (const auto& a : args) arguments << a << '\0';
    }
    arguments.close();

    auto start = std::chrono::steady_clock::now();
    auto run = media::runProgram("xargs",
                                 {"-0", "-a", list.string(), "-n", std::to_string(kTranscodeArgs), "-P",
                                  std::to_string(parallel), "ffmpeg", "-nostdin"},
                                 media::Capture::BothStreams);
    if (!run.status.ok()) fail("bare transcodes: " + run.status.error().message + "\n" + run.output);
    for (std::size_t i = 0; i < opus.size(); ++i) {
        if (auto copied = support::copyFile(opus[i]->path,
                                            (out / ("bare-opus-" + std::to_string(i) + ".opus")).string());
            !copied) {
            fail("copy: " + copied.error().message);
        }
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int files = argumentOr(argc, argv, 1, 100);
    const int parallel = argumentOr(argc, argv, 2, cores);
    const int seconds = argumentOr(argc, argv, 3, 60);

    std::string pattern = (fs::temp_directory_path() / "auralcrate-bench-ingest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    fs::path root = pattern;
    std::printf("generating %d tagged files of %d s in %s\n", files, seconds, root.c_str());
    std::vector<Source> sources = generateAll(root / "unprocessed", files, seconds, parallel);
    // The generated files are the inputs of both runs; the pass leaves its
    // sources in place (deleteAfterImport is off).
    log::setSink([](std::string_view) {});
    double pass = runPass(root, parallel, Loudness::Off);
    const std::string passLoad = loadAverage();
    double loudnessPass = runPass(root, parallel, Loudness::On);
    const std::string loudnessLoad = loadAverage();
    log::setSink(nullptr);
    double bare = runBare(sources, root / "bare", parallel);
    const std::string bareLoad = loadAverage();

    std::printf("files: %d, parallel: %d, seconds per file: %d\n", files, parallel, seconds);
    std::printf("ingest pass:      %8.3f s  %7.2f files/s  (load average after it: %s)\n", pass, files / pass,
                passLoad.c_str());
    std::printf("bare transcodes:  %8.3f s  %7.2f files/s  (load average after it: %s)\n", bare, files / bare,
                bareLoad.c_str());
    std::printf("ratio (pass / bare): %.3f (target <= 1.10)\n", pass / bare);
    std::printf("pass with loudness: %8.3f s  %7.2f files/s  (load average after it: %s)\n", loudnessPass,
                files / loudnessPass, loudnessLoad.c_str());
    std::printf("ratio (loudness on / off): %.3f (target <= 1.50)\n", loudnessPass / pass);
    fs::remove_all(root);
    return 0;
}
