/*
 * The tests post to the routes that start background jobs and check both the immediate answer and
 * what the job leaves behind. Two tables of cases store settings, send one request and compare the
 * reply, which pins down the order of the checks. The other tests work with the guards and the
 * status object they share with the server: holding a guard plays the part of a running job, and
 * jobTasks.waitAll() has to come before a finished job's guard or status is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "testsupport/captured_log.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

struct EnrichCase {
    // Becomes part of the test's name, so it has to be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* query;
    bool spotifyEnabled;
    const char* spotifyId;
    const char* spotifySecret;
    bool musicBrainzEnabled;
    int status;
    json reply;
};

// WithParamInterface adds just the parameter, since AdminTest already brings the test base class.
class EnrichTriggerTest : public fixtures::AdminTest, public ::testing::WithParamInterface<EnrichCase> {};

// The library is empty, so a started run ends at once without asking any service.
TEST_P(EnrichTriggerTest, ChecksInOrderAndStarts) {
    const EnrichCase& c = GetParam();
    config::Settings s;
    s.spotifyEnabled = c.spotifyEnabled;
    s.spotifyClientId = c.spotifyId;
    s.spotifyClientSecret = c.spotifySecret;
    s.musicBrainzEnabled = c.musicBrainzEnabled;
    // The route reads the settings from the database when the request comes in, so they are stored
    // before it is sent.
    store(s);
    auto response = adminPost(std::string("/api/admin/enrich") + c.query);
    EXPECT_EQ(response.status, c.status) << response.body;
    EXPECT_EQ(body(response), c.reply);
}

// Each check has its own text, so a case in which several checks would fail still shows which one
// answered.
const json kInvalidMode = {{"error", "invalid mode, use 'missing' or 'all'"}};
const json kInvalidProvider = {{"error", "invalid provider, use 'auto', 'spotify', or 'musicbrainz'"}};
const json kNoSpotify = {{"error", "Spotify credentials not configured"}};
const json kNoMusicBrainz = {{"error", "MusicBrainz integration not enabled"}};
const json kNoProvider = {{"error", "no enrichment providers configured/enabled"}};
// The reply names the mode and provider in effect, so an empty or absent value comes back as its
// default.
json started(const char* mode, const char* provider) {
    return {{"started", true}, {"mode", mode}, {"provider", provider}};
}

// The mode is checked first, then the provider's name, then the settings:
// "?mode=some&provider=nope" gets the mode error. Spotify counts as configured when it is switched
// on and has both id and secret, so for "auto" an id without a secret and MusicBrainz switched off
// leave no provider. Stored credentials don't help while Spotify is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnrichTriggerTest,
    ::testing::Values(
        EnrichCase{"EmptyValuesAreDefaults", "?mode=&provider=", false, "", "", true, 200,
                   started("missing", "auto")},
        EnrichCase{"NoQueryIsDefaults", "", false, "", "", true, 200, started("missing", "auto")},
        EnrichCase{"AllMode", "?mode=all&provider=musicbrainz", false, "", "", true, 200,
                   started("all", "musicbrainz")},
        EnrichCase{"ModeComparedExactly", "?mode=ALL", false, "", "", true, 400, kInvalidMode},
        EnrichCase{"ModeBeforeProvider", "?mode=some&provider=nope", false, "", "", true, 400, kInvalidMode},
        EnrichCase{"ProviderComparedExactly", "?provider=Spotify", true, "id", "secret", true, 400,
                   kInvalidProvider},
        EnrichCase{"SpotifyDisabledWithStoredCredentials", "?provider=spotify", false, "id", "secret", true,
                   400, kNoSpotify},
        EnrichCase{"SpotifyWithoutSecret", "?provider=spotify", true, "id", "", true, 400, kNoSpotify},
        EnrichCase{"SpotifyWithoutId", "?provider=spotify", true, "", "secret", false, 400, kNoSpotify},
        EnrichCase{"MusicBrainzDisabled", "?provider=musicbrainz", true, "id", "secret", false, 400,
                   kNoMusicBrainz},
        EnrichCase{"AutoWithNothingConfigured", "?provider=auto", true, "id", "", false, 400, kNoProvider},
        EnrichCase{"AutoWithOnlyMusicBrainz", "?provider=auto", false, "id", "secret", true, 200,
                   started("missing", "auto")}),
    [](const ::testing::TestParamInfo<EnrichCase>& info) { return std::string(info.param.name); });

struct NormalizeCase {
    const char* name;
    const char* query;
    bool enabled;
    int status;
    json reply;
};

class NormalizeTriggerTest : public fixtures::AdminTest,
                             public ::testing::WithParamInterface<NormalizeCase> {};

// Here the settings are checked before the query, the reverse of the enrichment route: "?mode=ALL"
// gets the disabled error while normalization is off and the mode error once it is on.
TEST_P(NormalizeTriggerTest, ChecksInOrderAndStarts) {
    const NormalizeCase& c = GetParam();
    config::Settings s;
    s.normalizationEnabled = c.enabled;
    store(s);
    auto response = adminPost(std::string("/api/admin/normalize") + c.query);
    EXPECT_EQ(response.status, c.status) << response.body;
    EXPECT_EQ(body(response), c.reply);
}

const json kNormalizationDisabled = {{"error", "Volume normalization not enabled in settings"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTriggerTest,
    ::testing::Values(
        NormalizeCase{"DisabledBeforeMode", "?mode=ALL", false, 400, kNormalizationDisabled},
        NormalizeCase{"Disabled", "", false, 400, kNormalizationDisabled},
        NormalizeCase{"ModeComparedExactly", "?mode=ALL", true, 400, kInvalidMode},
        NormalizeCase{"EmptyModeIsMissing", "?mode=", true, 200, {{"started", true}, {"mode", "missing"}}},
        NormalizeCase{"AllMode", "?mode=all", true, 200, {{"started", true}, {"mode", "all"}}}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) { return std::string(info.param.name); });

class JobTriggerTest : public fixtures::AdminTest {};

TEST_F(JobTriggerTest, RunningEnrichmentRefusesASecondStartAfterTheChecks) {
    config::Settings s;
    s.musicBrainzEnabled = true;
    store(s);
    // Taking the guard in the test makes the job look busy for as long as hold lives, with no race
    // against a real run.
    auto hold = jobGuards.enrich.tryAcquire();
    ASSERT_TRUE(hold);
    auto refused = adminPost("/api/admin/enrich");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(body(refused), error("enrichment already running"));
    // A bad mode gets 400 even while the guard is held, so a wrong request is told what is wrong
    // with it and not that the job is busy.
    EXPECT_EQ(adminPost("/api/admin/enrich?mode=ALL").status, 400);
    // Giving the guard back is enough for the next start to succeed, so the refused requests left
    // nothing locked.
    hold.reset();
    EXPECT_EQ(adminPost("/api/admin/enrich").status, 200);
}

TEST_F(JobTriggerTest, RunningLoudnessAnalysisRefusesASecondStart) {
    config::Settings s;
    s.normalizationEnabled = true;
    store(s);
    auto hold = jobGuards.normalize.tryAcquire();
    ASSERT_TRUE(hold);
    auto refused = adminPost("/api/admin/normalize");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(body(refused), error("loudness analysis already running"));
}

TEST_F(JobTriggerTest, StartedJobReleasesItsGuardWhenItEnds) {
    config::Settings s;
    s.normalizationEnabled = true;
    s.musicBrainzEnabled = true;
    store(s);
    ASSERT_EQ(adminPost("/api/admin/normalize").status, 200);
    // Enrichment may start while the loudness analysis is still going, as each job has its own
    // guard.
    ASSERT_EQ(adminPost("/api/admin/enrich").status, 200);
    // The jobs run after their replies were sent. Without this wait the checks below would race
    // with them.
    jobTasks.waitAll();
    EXPECT_FALSE(jobGuards.normalize.running());
    EXPECT_FALSE(jobGuards.enrich.running());
    EXPECT_EQ(jobStatus.getNormalizeStatus().currentSong, "Complete");
    EXPECT_EQ(jobStatus.getEnrichStatus().currentSong, "Complete");
    // The request gave no mode, so the job's status shows the default.
    EXPECT_EQ(jobStatus.getEnrichStatus().mode, "missing");
    // A second start shows that the guard can really be taken again after a finished run.
    EXPECT_EQ(adminPost("/api/admin/normalize?mode=all").status, 200);
}

TEST_F(JobTriggerTest, UnreadableSettingsAnswerTheStorageError) {
    // Without the table the settings can't be read, and each route has to say so before it starts
    // a job. The text is left open; it just has to be a string.
    ASSERT_TRUE(db->exec("DROP TABLE settings").ok());
    for (const char* path : {"/api/admin/process", "/api/admin/enrich", "/api/admin/normalize"}) {
        auto response = adminPost(path);
        EXPECT_EQ(response.status, 500) << path;
        EXPECT_TRUE(body(response)["error"].is_string()) << path;
    }
}

TEST_F(JobTriggerTest, IngestPassStartsWithTheStoredFoldersAndEnds) {
    ::testsupport::ScratchDir media;
    config::Settings s;
    s.unprocessedDir = media.file("in");
    s.processedDir = media.file("library");
    s.unprocessableDir = media.file("unprocessable");
    store(s);
    auto response = adminPost("/api/admin/process");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body(response), json({{"started", true}}));
    // The wait also keeps the scratch folder alive until the pass has stopped using it.
    jobTasks.waitAll();
    EXPECT_FALSE(ingestGuard.running());
    const auto status = jobStatus.getStatus();
    EXPECT_EQ(status.currentFile, "Complete");
    EXPECT_EQ(status.total, 0);
    // The test made no library folder, so the pass creates it even when there is nothing to
    // ingest.
    EXPECT_TRUE(std::filesystem::is_directory(media.path() / "library"));
}

TEST_F(JobTriggerTest, RunningIngestPassRefusesASecondStart) {
    auto hold = ingestGuard.tryAcquire();
    ASSERT_TRUE(hold);
    auto refused = adminPost("/api/admin/process");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(body(refused), error("processing already running"));
    // A refused start leaves the status untouched, so it can't overwrite what the running pass
    // reports.
    EXPECT_EQ(jobStatus.getStatus().currentFile, "");
}

TEST_F(JobTriggerTest, FailedPassIsLoggedAndShownInTheStatus) {
    ::testsupport::ScratchDir media;
    ::testsupport::writeFile(media.path() / "blocker", "a file, not a folder");
    config::Settings s;
    s.unprocessedDir = media.file("in");
    // "blocker" is a regular file, so the library folder below it can't be created and the pass
    // fails early.
    s.processedDir = media.file("blocker/library");
    s.unprocessableDir = media.file("unprocessable");
    store(s);
    ::testsupport::CapturedLog log;
    // The start itself succeeds. The failure appears later, in the status and the log.
    ASSERT_EQ(adminPost("/api/admin/process").status, 200);
    jobTasks.waitAll();
    const auto status = jobStatus.getStatus();
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(status.currentFile.starts_with("Error: failed to create directory ")) << status.currentFile;
    bool logged = false;
    // Other lines may be logged as well, so one matching line is enough.
    for (const auto& line : log.lines())
        logged = logged || line.starts_with("Process error: failed to create directory");
    EXPECT_TRUE(logged);
}

TEST_F(JobTriggerTest, DurationRepairHasNoGuard) {
    insertSong("s1", "ready");
    ASSERT_TRUE(db->exec("UPDATE songs SET duration = 0").ok());
    // The second start follows without a wait and still gets 200, whether or not the first repair
    // has ended.
    for (int i = 0; i < 2; ++i) {
        auto response = adminPost("/api/admin/fix-durations");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(body(response), json({{"started", true}}));
    }
    // Both repairs end before the test does, so neither goes on working while the fixture is taken
    // down.
    jobTasks.waitAll();
}

}  // namespace
}  // namespace auralcrate::api
