// A pass killed with SIGKILL in the middle and run again: no source file is
// lost, no song row points at a missing file, and the second pass completes
// what the first left. The killed pass runs in a child process (this same test
// program, re-run with a filter that selects the child's test).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "db/open.h"
#include "ingest/output_names.h"
#include "ingest/pass.h"
#include "ingest/walk.h"
#include "jobs/job_runtime.h"
#include "media/process_runner.h"
#include "testsupport/captured_log.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

extern char** environ;

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

constexpr const char* kChildRootVariable = "AURALCRATE_INGEST_CRASH_ROOT";
// Set for the child that stops each file once its audio has its final name.
constexpr const char* kChildHoldVariable = "AURALCRATE_INGEST_CRASH_HOLD_PUBLISHED";
constexpr const char* kChildTest = "IngestCrashChild.RunPassUntilKilled";

ProcessSettings crashSettings(const std::string& root) {
    ProcessSettings s;
    s.unprocessedDir = root + "/unprocessed";
    s.processedDir = root + "/processed";
    s.unprocessableDir = root + "/unprocessable";
    s.parallel = 2;
    s.deleteAfterImport = true;  // the riskiest setting: sources get removed
    s.normalization.enabled = true;
    return s;
}

// The child's side: a plain pass, which the parent kills at some point.
TEST(IngestCrashChild, RunPassUntilKilled) {
    const char* root = std::getenv(kChildRootVariable);
    if (root == nullptr) GTEST_SKIP() << "runs only as the child process of the crash test";
    auto db = db::open(std::string(root) + "/auralcrate.db");
    ASSERT_TRUE(db.ok()) << db.error().message;
    jobs::JobRuntime runtime;
    Ingestor ingestor(**db, runtime.status, runtime.guards.ingest);
    ProcessSettings settings = crashSettings(root);
    if (std::getenv(kChildHoldVariable) != nullptr) {
        // Each published file announces itself and waits for the kill.
        settings.afterPublish = [published = std::string(root) + "/published"](const std::string& source) {
            testsupport::writeFile(published + "/" + pathDigest8(source), source);
            std::this_thread::sleep_for(std::chrono::seconds(120));
        };
    }
    EXPECT_TRUE(ingestor.process(settings).ok());
}

// Starts this test program as the child in a process group of its own, with
// the stub folder first on PATH and its output going to a file.
pid_t spawnChild(const std::string& root, const std::string& stubDir, bool holdPublished) {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + kChildTest;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.starts_with("PATH=") || entry.starts_with(std::string(kChildRootVariable) + "=") ||
            entry.starts_with(std::string(kChildHoldVariable) + "="))
            continue;
        env.push_back(entry);
    }
    if (holdPublished) env.push_back(std::string(kChildHoldVariable) + "=1");
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + stubDir + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back(std::string(kChildRootVariable) + "=" + root);

    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string log = root + "/child.log";
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? pid : -1;
}

// An ffmpeg that numbers its calls; the call numbered killAt announces itself
// and hangs (until the kill), every other call runs the real program.
void installCountingFfmpeg(const std::string& stubDir, const std::string& callsDir, int killAt) {
    auto real = media::lookPath("ffmpeg");
    ASSERT_TRUE(real.ok());
    fs::create_directories(callsDir);
    std::string script =
        "#!/bin/sh\n"
        "n=1\n"
        "while ! mkdir '" +
        callsDir +
        "/'$n 2>/dev/null; do n=$((n+1)); done\n"
        "if [ $n -eq " +
        std::to_string(killAt) + " ]; then : > '" + callsDir +
        "/ready'; exec sleep 120; fi\n"
        "exec '" +
        *real + "' \"$@\"\n";
    testsupport::writeFile(stubDir + "/ffmpeg", script);
    fs::permissions(stubDir + "/ffmpeg", fs::perms::owner_all);
}

// Waits until ready() holds or the child has ended, then kills the child's
// whole process group (its ffmpeg children with it).
void killWhenReady(pid_t child, const std::function<bool()>& ready) {
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ready(); ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-child, SIGKILL);
    if (!ended) ::waitpid(child, &status, 0);
}

// Where the child is killed: while its n-th ffmpeg call runs, as soon as the
// n-th song row is committed (before the source is removed, most likely), or
// once n files have their final names and wait for their rows.
struct KillPoint {
    int ffmpegCall = 0;
    int songRows = 0;
    int publishedFiles = 0;
};

std::size_t filesIn(const std::string& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// The audio files under the processed folder, temporaries left out.
std::vector<std::string> publishedAudio(const std::string& processedDir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(processedDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.ends_with(".opus") && !name.starts_with("."))
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::int64_t committedSongs(const std::string& dbPath) {
    auto db = db::Database::openFile(dbPath);
    if (!db) return 0;
    auto row = (*db)->queryRow("SELECT COUNT(*) FROM songs");
    return row && row->has_value() ? (*row)->integer(0) : 0;
}

class IngestCrashTest : public ::testing::TestWithParam<KillPoint> {
protected:
    std::vector<std::string> rows(db::Database& db, const std::string& sql) {
        std::vector<std::string> out;
        auto result = db.query(sql);
        EXPECT_TRUE(result.ok());
        if (result) {
            for (const auto& row : result->rows) out.push_back(row.text(0));
        }
        return out;
    }
};

TEST_P(IngestCrashTest, KilledPassLosesNothingAndTheNextPassCompletes) {
    testsupport::ScratchDir scratch;
    std::string root = scratch.str();
    ProcessSettings settings = crashSettings(root);
    std::map<std::string, std::string> sources;  // path -> title
    for (auto [name, title] : {std::pair{"a.mp3", "Alpha"}, std::pair{"one/b.flac", "Beta"},
                               std::pair{"two/c.ogg", "Gamma"}, std::pair{"two/d.m4a", "Delta"}}) {
        std::string path = settings.unprocessedDir + "/" + name;
        testsupport::makeTaggedFile(path, MediaTags{title, "Band", std::string("Album ") + title, ""});
        sources[path] = title;
    }
    testsupport::makeImage(settings.unprocessedDir + "/two/cover.png");
    std::string parked = settings.unprocessedDir + "/07 - Parked.mp3";
    testsupport::makeTone(parked);
    // A file someone put into the processed folder by hand is nobody's import.
    const std::string byHand = settings.processedDir + "/Band/Album Alpha/Alpha.opus";
    testsupport::makeTone(byHand);
    {
        // Create the schema before the child starts, so both sides share it.
        auto db = db::open(root + "/auralcrate.db");
        ASSERT_TRUE(db.ok());
    }

    std::string stubDir = root + "/bin";
    const KillPoint point = GetParam();
    installCountingFfmpeg(stubDir, root + "/calls", point.ffmpegCall);
    fs::create_directories(root + "/published");
    pid_t child = spawnChild(root, stubDir, point.publishedFiles > 0);
    ASSERT_GT(child, 0);
    killWhenReady(child, [&] {
        if (point.ffmpegCall > 0) return fs::exists(root + "/calls/ready");
        if (point.publishedFiles > 0)
            return filesIn(root + "/published") >= static_cast<std::size_t>(point.publishedFiles);
        return committedSongs(root + "/auralcrate.db") >= point.songRows;
    });
    if (point.publishedFiles > 0) {
        ASSERT_EQ(filesIn(root + "/published"), static_cast<std::size_t>(point.publishedFiles));
    }

    testsupport::CapturedLog log;
    auto db = db::open(root + "/auralcrate.db");
    ASSERT_TRUE(db.ok()) << db.error().message;

    // Right after the kill: every source is still in place, parked, or stored
    // as a song whose file exists.
    for (const auto& [path, title] : sources) {
        auto stored = rows(**db, "SELECT processed_path FROM songs WHERE title = '" + title + "'");
        bool kept = fs::exists(path) || (!stored.empty() && fs::exists(stored[0]));
        EXPECT_TRUE(kept) << path << " lost";
    }
    EXPECT_TRUE(fs::exists(parked) || fs::exists(settings.unprocessableDir + "/07 - Parked.mp3"));
    for (const auto& path : rows(**db, "SELECT processed_path FROM songs")) {
        EXPECT_TRUE(fs::exists(path)) << "row without file: " << path;
    }
    const std::string withoutArtists =
        "SELECT title FROM songs s WHERE NOT EXISTS (SELECT 1 FROM song_artists sa WHERE sa.song_id = s.id)";
    EXPECT_EQ(rows(**db, withoutArtists), std::vector<std::string>{});

    // The next pass, with the real ffmpeg, completes the rest.
    jobs::JobRuntime runtime;
    Ingestor ingestor(**db, runtime.status, runtime.guards.ingest);
    ASSERT_TRUE(ingestor.process(settings).ok());
    EXPECT_EQ(rows(**db, "SELECT title FROM songs ORDER BY title"),
              (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
    for (const auto& path : rows(**db, "SELECT processed_path FROM songs")) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_GT(fs::file_size(path), 0u) << path;
    }
    EXPECT_EQ(rows(**db, withoutArtists), std::vector<std::string>{});
    // Every song keeps its plain name, and no audio is left that no song
    // owns, except the one put there by hand (the song Alpha takes the
    // digest-suffixed name beside it).
    std::vector<std::string> owned = rows(**db, "SELECT processed_path FROM songs");
    auto named = (*db)->query("SELECT title, processed_path, original_path FROM songs");
    ASSERT_TRUE(named.ok());
    for (const auto& row : named->rows) {
        const std::string title = row.text(0);
        const std::string expected =
            title == "Alpha" ? title + "_" + pathDigest8(row.text(2)) + ".opus" : title + ".opus";
        EXPECT_EQ(fs::path(row.text(1)).filename().string(), expected) << row.text(1);
    }
    owned.push_back(byHand);
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(publishedAudio(settings.processedDir), owned);
    auto left = collectAudioFiles(settings.unprocessedDir);
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->empty());  // imported sources removed, the parked one moved
    auto pending = rows(**db, "SELECT file_path FROM pending_metadata");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0], settings.unprocessableDir + "/07 - Parked.mp3");
    EXPECT_TRUE(fs::exists(pending[0]));
    jobs::ProcessStatus status = runtime.status.getStatus();
    EXPECT_EQ(status.failed, status.total - status.processed);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, IngestCrashTest,
                         ::testing::Values(KillPoint{1, 0}, KillPoint{4, 0}, KillPoint{8, 0}, KillPoint{0, 1},
                                           KillPoint{0, 3}, KillPoint{0, 0, 2}),
                         [](const auto& info) {
                             if (info.param.publishedFiles > 0)
                                 return "BeforeRowsOf" + std::to_string(info.param.publishedFiles) +
                                        "PublishedFiles";
                             return info.param.ffmpegCall > 0
                                        ? "DuringFfmpegCall" + std::to_string(info.param.ffmpegCall)
                                        : "AfterSongRow" + std::to_string(info.param.songRows);
                         });

}  // namespace
}  // namespace auralcrate::ingest
