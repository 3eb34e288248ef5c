#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "maintenance/loudness_job.h"
#include "testsupport/jobs_fixture.h"
#include "testsupport/manual_clock.h"
#include "testsupport/stub_program.h"

namespace auralcrate::jobs_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using jobs::JobStatusHub;
using jobs::NormalizeStatus;
using jobs::SingleRunGuard;
using maintenance::NormalizeContext;
using maintenance::normalizeExistingSongs;
using maintenance::NormalizeRequest;

// A loudnorm report as ffmpeg prints it on standard error.
constexpr std::string_view kLoudReport =
    "[Parsed_loudnorm_0 @ 0x1]\n{\"input_i\" : \"-12.34\", \"input_tp\" : \"-0.56\", \"input_lra\" : "
    "\"1.00\"}\n";

// Each test gets its own hub, guard and clock, and each context made from the fixture refers to
// them, so two runs in one test compete for the same guard.
class NormalizeTest : public JobsTest {
protected:
    // The wait function only records the duration and returns at once. It calls onWait_ with
    // waitsMutex_ held, so a hook must not call waits(): that would lock the same mutex twice on
    // one thread.
    NormalizeContext context() {
        return NormalizeContext{db(), hub_, guard_, clock_, [this](std::chrono::milliseconds d) {
                                    std::lock_guard lock(waitsMutex_);
                                    waits_.push_back(d);
                                    if (onWait_) onWait_(waits_.size());
                                }};
    }

    static NormalizeRequest request(std::string mode, int parallel = 2) {
        NormalizeRequest r;
        r.enabled = true;
        r.mode = std::move(mode);
        r.parallel = parallel;
        return r;
    }

    // Joins integrated loudness, true peak and time with spaces and spells out NULL, so one
    // comparison covers all three: "-999.0 -999.0 NULL" is a row with the sentinel that this run
    // did not write.
    std::string loudnessOf(const std::string& id) {
        return textOf(
            "SELECT COALESCE(lufs_integrated, 'NULL') || ' ' || COALESCE(lufs_true_peak, 'NULL') || ' ' || "
            "COALESCE(normalized_at, 'NULL') FROM songs WHERE id = ?",
            {id});
    }

    // Puts a stand-in ffmpeg first on the search path for the rest of the test.
    void stubFfmpeg(const std::string& script = "") {
        auto bin = scratch().path() / "bin";
        testsupport::StubBehaviour behaviour;
        behaviour.standardError = std::string(kLoudReport);
        behaviour.script = script;
        testsupport::installStub(bin, "ffmpeg", behaviour);
        // Kept in a member so that the changed search path outlives this call and lasts as long as
        // the fixture.
        path_ = std::make_unique<testsupport::SearchPathGuard>(bin);
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::chrono::milliseconds> waits() {
        std::lock_guard lock(waitsMutex_);
        return waits_;
    }

    JobStatusHub hub_;
    SingleRunGuard guard_;
    // The fixed time lets tests expect an exact normalized_at.
    testsupport::ManualClock clock_{1'760'000'000};
    // Receives the number of waits so far, the current one included. A test can use it to change
    // the database between two attempts.
    std::function<void(std::size_t)> onWait_;

private:
    std::mutex waitsMutex_;
    std::vector<std::chrono::milliseconds> waits_;
    std::unique_ptr<testsupport::SearchPathGuard> path_;
};

TEST_F(NormalizeTest, MissingModeMeasuresUnmeasuredSongsAndStoresTheSentinelForSilence) {
    auto tone = scratch().file("tone.opus");
    auto silence = scratch().file("silence.opus");
    testsupport::makeTone(tone, toneOf(1.0));
    testsupport::makeSilence(silence, 1.0);
    insertSong(SongRow("tone").by("Band").titled("Loud").path(tone).loudness(std::nullopt, std::nullopt));
    // A stored pair of zeros counts as unmeasured, just like NULL, so this song is picked again.
    insertSong(SongRow("silence").by("Band").titled("Quiet").path(silence).loudness(0, 0));
    // Songs that must not be picked point at real audio too (each row needs its own path).
    for (const char* other : {"sentinel", "measured", "pending"}) fs::copy_file(tone, scratch().file(other));
    insertSong(SongRow("sentinel").path(scratch().file("sentinel")).loudness(-999, -999));
    insertSong(SongRow("measured").path(scratch().file("measured")).loudness(-10.5, -1.5));
    insertSong(SongRow("pending").path(scratch().file("pending")).withStatus("pending"));
    // The file is never created, so the song is picked and its analysis fails.
    insertSong(SongRow("vanished").by("Band").titled("Gone").path(scratch().file("gone.opus")));

    ASSERT_TRUE(normalizeExistingSongs(context(), request("missing")).ok());

    auto toneValues = realOf("SELECT lufs_integrated FROM songs WHERE id = 'tone'");
    ASSERT_TRUE(toneValues.has_value());
    // A real measurement can differ slightly between encoders, so a range is checked and not an
    // exact value.
    EXPECT_LT(*toneValues, -1.0);
    EXPECT_GT(*toneValues, -60.0);
    EXPECT_EQ(countOf("SELECT normalized_at FROM songs WHERE id = 'tone'"), 1'760'000'000);
    EXPECT_EQ(loudnessOf("silence"), "-999.0 -999.0 1760000000");
    EXPECT_EQ(loudnessOf("sentinel"), "-999.0 -999.0 NULL") << "-999 counts as measured";
    EXPECT_EQ(loudnessOf("measured"), "-10.5 -1.5 NULL");
    EXPECT_EQ(loudnessOf("pending"), "NULL NULL NULL");
    EXPECT_EQ(loudnessOf("vanished"), "NULL NULL NULL");

    auto status = hub_.getNormalizeStatus();
    // Tone, silence and vanished make three. All three are processed, but vanished fails, which
    // leaves two normalized.
    EXPECT_EQ(status.total, 3);
    EXPECT_EQ(status.processed, 3);
    EXPECT_EQ(status.normalized, 2);
    EXPECT_EQ(status.currentSong, "Complete");
    EXPECT_FALSE(status.running);

    EXPECT_TRUE(logged("Loudness Analysis: found 3 songs to analyze"));
    EXPECT_TRUE(logged("Loudness Analysis: Band - Quiet: -999.0 LUFS, -999.0 dBTP"));
    EXPECT_EQ(loggedStartingWith(
                  "Loudness Analysis: failed to analyze Band - Gone: ffmpeg loudness analysis failed: ")
                  .size(),
              1u);
    EXPECT_EQ(logLines().back(), "Loudness Analysis: completed, analyzed 2 songs");
    EXPECT_FALSE(guard_.running());
}

TEST_F(NormalizeTest, AllModeMeasuresEveryReadySongAgain) {
    stubFfmpeg();
    insertSong(SongRow("sentinel").loudness(-999, -999));
    insertSong(SongRow("measured").loudness(-10.5, -1.5));
    insertSong(SongRow("fresh"));
    insertSong(SongRow("pending").withStatus("pending"));

    // A parallel value below 1 from a hand-edited settings table still runs.
    ASSERT_TRUE(normalizeExistingSongs(context(), request("all", 0)).ok());

    for (const char* id : {"sentinel", "measured", "fresh"})
        EXPECT_EQ(loudnessOf(id), "-12.34 -0.56 1760000000") << id;
    EXPECT_EQ(loudnessOf("pending"), "NULL NULL NULL");
    EXPECT_EQ(hub_.getNormalizeStatus().normalized, 3);
    // The log rounds to one decimal, -12.34 to -12.3 and -0.56 to -0.6, while the row keeps both
    // decimals.
    EXPECT_TRUE(logged("Loudness Analysis: Artist - Title: -12.3 LUFS, -0.6 dBTP"));
}

TEST_F(NormalizeTest, StoreIsTriedFiveTimesWithGrowingWaits) {
    stubFfmpeg();
    insertSong(SongRow("s1"));
    // The trigger makes each store fail with SQLite's own text for a locked database, without the
    // need for a second connection.
    exec(
        "CREATE TRIGGER refuse_loudness BEFORE UPDATE OF lufs_integrated ON songs "
        "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");

    ASSERT_TRUE(normalizeExistingSongs(context(), request("missing")).ok());

    // Five attempts have four waits between them, each 100 ms longer than the last; none follows
    // the final attempt.
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms, 400ms}));
    EXPECT_TRUE(logged("Loudness Analysis: failed to update song s1: database is locked"));
    EXPECT_EQ(loudnessOf("s1"), "NULL NULL NULL");
    auto status = hub_.getNormalizeStatus();
    // A song whose result can't be stored still counts as processed, so the progress reaches the
    // total.
    EXPECT_EQ(status.processed, 1);
    EXPECT_EQ(status.normalized, 0);
    EXPECT_EQ(logLines().back(), "Loudness Analysis: completed, analyzed 0 songs");
}

TEST_F(NormalizeTest, StoreThatSucceedsOnALaterAttemptCounts) {
    stubFfmpeg();
    insertSong(SongRow("s1"));
    exec(
        "CREATE TRIGGER refuse_loudness BEFORE UPDATE OF lufs_integrated ON songs "
        "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    // The first wait comes after the first failed attempt. Dropping the trigger there lets the
    // second attempt succeed, so only the 100 ms wait is recorded.
    onWait_ = [this](std::size_t n) {
        if (n == 1) exec("DROP TRIGGER refuse_loudness");
    };

    ASSERT_TRUE(normalizeExistingSongs(context(), request("missing")).ok());
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{100ms}));
    EXPECT_EQ(loudnessOf("s1"), "-12.34 -0.56 1760000000");
    EXPECT_EQ(hub_.getNormalizeStatus().normalized, 1);
}

TEST_F(NormalizeTest, SecondRunIsRefusedWhileOneIsRunning) {
    // The stand-in analysis waits for a release file, so the first run stays busy.
    auto release = scratch().file("release");
    stubFfmpeg("while [ ! -f '" + release + "' ]; do sleep 0.01; done");
    insertSong(SongRow("s1"));

    // The first run blocks until the release file exists, so it needs a thread of its own while
    // this one tries the second start.
    std::thread first([&] { EXPECT_TRUE(normalizeExistingSongs(context(), request("missing")).ok()); });
    while (hub_.getNormalizeStatus().currentSong != "Artist - Title") std::this_thread::sleep_for(1ms);
    // The song's name in the status proves that the first run holds the guard, and its analysis
    // can't finish yet, so the two snapshots are comparable.
    auto before = hub_.getNormalizeStatus();

    auto second = normalizeExistingSongs(context(), request("all"));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "loudness analysis already running");
    EXPECT_EQ(second.error().kind, ErrorKind::Conflict);
    auto after = hub_.getNormalizeStatus();
    EXPECT_EQ(after.currentSong, before.currentSong);
    EXPECT_EQ(after.total, before.total);

    testsupport::writeFile(release, "");
    first.join();
    EXPECT_FALSE(guard_.running());
    EXPECT_EQ(hub_.getNormalizeStatus().normalized, 1);
}

TEST_F(NormalizeTest, RunsOnTheHoldItsCallerTook) {
    stubFfmpeg();
    insertSong(SongRow("s1"));
    auto hold = guard_.tryAcquire();
    ASSERT_TRUE(hold.has_value());
    EXPECT_FALSE(guard_.tryAcquire().has_value()) << "a second trigger is refused before its task starts";

    // The hold moves into the job, which runs on it. A run that tried to take the guard itself
    // would be refused here.
    ASSERT_TRUE(normalizeExistingSongs(context(), request("missing"), std::move(hold)).ok());
    EXPECT_EQ(hub_.getNormalizeStatus().normalized, 1);
    EXPECT_FALSE(guard_.running());
}

TEST_F(NormalizeTest, DisabledNormalizationIsRefusedWithoutTouchingTheStatus) {
    auto off = request("missing");
    // The switch is checked before the guard is kept or the status written, so both look untouched
    // afterwards.
    off.enabled = false;
    auto refused = normalizeExistingSongs(context(), off);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "volume normalization not enabled in settings");
    EXPECT_EQ(hub_.getNormalizeStatus().currentSong, "");
    EXPECT_FALSE(guard_.running());
}

TEST_F(NormalizeTest, FailedWorkListQueryEndsTheRunWithItsError) {
    exec("DROP TABLE songs");
    auto failed = normalizeExistingSongs(context(), request("missing"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "query songs: no such table: songs");
    auto status = hub_.getNormalizeStatus();
    // The status shows the database error alone, while the returned message adds "query songs: "
    // in front.
    EXPECT_EQ(status.currentSong, "Error: no such table: songs");
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(guard_.running());
}

}  // namespace
}  // namespace auralcrate::jobs_testing
