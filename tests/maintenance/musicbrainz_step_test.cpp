/*
 * Checks the MusicBrainz step for a single song, without a database, and the merging of genres and
 * tags it relies on. The step searches for a recording, picks a release, looks up the first
 * credited artist and fetches a cover if the song has none. Only a failed search is returned as an
 * error; a failed lookup or cover is logged and the rest of the result is kept. One fake server
 * plays both services, and the tests register their answers on it before they call the step.
 */
#include "maintenance/musicbrainz_step.h"

#include <gtest/gtest.h>

#include "testsupport/captured_log.h"
#include "testsupport/fake_http_server.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::maintenance {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using testsupport::ScratchDir;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr const char* kRecordingPath = "/ws/2/recording";
// The id in the path is trimmed, although the search answer has it as " art-1 ".
constexpr const char* kArtistPath = "/ws/2/artist/art-1";
constexpr const char* kRelease3Cover = "/release/rel-3/front-500";

// MusicBrainz and the Cover Art Archive on one fake server, without pacing waits.
struct EnrichFixture {
    FakeHttpServer server;
    // Both clients share this limiter; an interval of zero means that no request waits for its
    // turn.
    net::IntervalLimiter noPacing{0ns};
    // The options are built by a lambda that is called on the spot. They use the server's address
    // and a pointer to noPacing, so both members must stay declared above the clients: members are
    // initialised in order of declaration.
    metadata::musicbrainz::Client musicBrainz{[&] {
        metadata::musicbrainz::ClientOptions o;
        o.baseUrl = server.baseUrl();
        o.limiter = &noPacing;
        return o;
    }()};
    metadata::coverartarchive::Client coverArt{[&] {
        metadata::coverartarchive::ClientOptions o;
        o.baseUrl = server.baseUrl();
        o.limiter = &noPacing;
        return o;
    }()};
    ScratchDir dir;
    testsupport::CapturedLog log;

    std::string folder() const { return dir.str() + "/Artist/Album"; }
    // The album title has outer spaces and small letters on purpose, to be matched with " THE
    // ALBUM ". The default budget is far more than the local server needs.
    MbEnrichOutcome enrich(const std::string& currentCover = "", std::chrono::milliseconds budget = 5s) {
        return tryMusicBrainzEnrich("Song", "Artist", " the album ", folder(), &musicBrainz, currentCover,
                                    &coverArt, budget);
    }
};

// The blanks around ids and names test trimming. Of four credits two survive: the third has no id
// and the fourth no name in either place. Releases rel-3 and rel-4 both match the album, so the
// order decides and rel-3 is taken.
const std::string kHit = R"({"recordings":[{
    "id":" rec-1 ","score":90,
    "artist-credit":[
        {"name":"Credited One","artist":{"id":" art-1 ","name":" Artist One "}},
        {"name":" Credited Two ","artist":{"id":"art-2","name":"  "}},
        {"name":"No Id","artist":{"id":"","name":"Nameless"}},
        {"name":"","artist":{"id":"art-4","name":""}}],
    "releases":[
        {"id":"rel-1","title":"Other Title"},
        {"id":"rel-2","title":"Second"},
        {"id":" rel-3 ","title":" THE ALBUM "},
        {"id":"rel-4","title":"the album"}]}]})";

// Indie and rock tie at 5 and are put in name order, and zero is dropped for its count. From the
// tags, "Rock" repeats a genre in another case, so only britpop is added: indie, rock, britpop.
const std::string kArtist = R"({"id":"art-1","name":"Artist One","sort-name":" One, Artist ",
    "disambiguation":" UK band ","type":" Group ","country":" GB ",
    "genres":[{"count":5,"name":"rock"},{"count":5,"name":"indie"},{"count":0,"name":"zero"}],
    "tags":[{"count":9,"name":"Rock"},{"count":2,"name":"britpop"}]})";

TEST(TryMusicBrainzEnrich, WithoutAClientDoesNothing) {
    auto outcome =
        tryMusicBrainzEnrich("Song", "Artist", "Album", "/nowhere", nullptr, "/covers/old.jpg", nullptr);
    EXPECT_FALSE(outcome.result.has_value());
    // The cover path passed in comes back unchanged, so a caller can store coverPath without
    // checking whether the step did anything.
    EXPECT_EQ(outcome.coverPath, "/covers/old.jpg");
    EXPECT_FALSE(outcome.error.has_value());
}

TEST(TryMusicBrainzEnrich, FindsIdsCreditsDetailsAndACover) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, kHit));
    f.server.answer(kArtistPath, FakeResponse::json(200, kArtist));
    // The content type decides the name of the saved file, cover.png here.
    f.server.answer(kRelease3Cover, FakeResponse::bytes("image/png", "png"));
    auto outcome = f.enrich();

    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
    ASSERT_TRUE(outcome.result.has_value());
    const MbEnrichResult& r = *outcome.result;
    EXPECT_EQ(r.recordingMbid, "rec-1");
    EXPECT_EQ(r.releaseMbid, "rel-3");  // the first release titled like the album, in another letter case
    ASSERT_EQ(r.artists.size(), 2u);
    EXPECT_EQ(r.artists[0].name, "Artist One");
    EXPECT_EQ(r.artists[0].mbid, "art-1");
    ASSERT_TRUE(r.artists[0].selected.has_value());
    EXPECT_EQ(r.artists[0].selected->sortName, "One, Artist");
    EXPECT_EQ(r.artists[0].selected->disambiguation, "UK band");
    EXPECT_EQ(r.artists[0].selected->type, "Group");
    EXPECT_EQ(r.artists[0].selected->country, "GB");
    EXPECT_EQ(r.artists[0].tags, (Names{"indie", "rock", "britpop"}));
    EXPECT_EQ(r.artists[1].name, "Credited Two");  // the credited name stands in for a blank artist name
    EXPECT_EQ(r.artists[1].mbid, "art-2");
    // The second credit keeps its name and id from the search but has no details, since no lookup
    // is made for it.
    EXPECT_FALSE(r.artists[1].selected.has_value());
    EXPECT_EQ(f.server.requestsTo("/ws/2/artist/art-2").size(), 0u);  // only the first credit is looked up

    EXPECT_EQ(outcome.coverPath, f.folder() + "/cover.png");
    EXPECT_EQ(f.dir.read("Artist/Album/cover.png"), "png");
}

TEST(TryMusicBrainzEnrich, ReleaseChoice) {
    struct Case {
        const char* album;
        std::string releases;
        std::string chosen;
    };
    // An empty album and one without a match both take the first release. The third case needs
    // Unicode case folding, as "Σ" must equal the final "ς". An empty release list gives an empty
    // id but still a result.
    for (const Case& c : {Case{"", R"([{"id":"a","title":"X"},{"id":"b","title":"Y"}])", "a"},
                          Case{"Missing", R"([{"id":"a","title":"X"},{"id":"b","title":"Y"}])", "a"},
                          Case{"ÉTÉ Σ", R"([{"id":"a","title":"X"},{"id":"b","title":"été ς"}])", "b"},
                          Case{"Y", "[]", ""}}) {
        // A new fixture for each case keeps the answers and logs of one case out of the next.
        EnrichFixture f;
        f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[{"id":"r","releases":)" +
                                                                    c.releases + "}]}"));
        // The cover is already set, so no case needs an image answer from the archive.
        auto outcome = tryMusicBrainzEnrich("Song", "", c.album, f.folder(), &f.musicBrainz, "/has/cover.jpg",
                                            &f.coverArt);
        ASSERT_TRUE(outcome.result.has_value()) << c.album;
        EXPECT_EQ(outcome.result->releaseMbid, c.chosen) << c.album;
    }
}

TEST(TryMusicBrainzEnrich, KeepsAnExistingCoverWithoutAskingTheArchive) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, kHit));
    f.server.answer(kArtistPath, FakeResponse::json(200, kArtist));
    auto outcome = f.enrich("/music/Artist/Album/cover.webp");
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.coverPath, "/music/Artist/Album/cover.webp");
    // This is the path the step would have requested for rel-3 if the song had no cover.
    EXPECT_TRUE(f.server.requestsTo(kRelease3Cover).empty());
}

TEST(TryMusicBrainzEnrich, AFailedSearchIsReturned) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::text(404, "not here"));
    // A failed search must not lose the cover the song had, so the old path comes back next to the
    // error.
    auto outcome = f.enrich("/old/cover.jpg");
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.coverPath, "/old/cover.jpg");
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->message, "musicbrainz http 404: not here");
}

TEST(TryMusicBrainzEnrich, NoHitIsNoResultAndNoError) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[]})"));
    auto outcome = f.enrich();
    EXPECT_FALSE(outcome.result.has_value());
    // An empty list is a valid answer, so the caller can tell "not found" from "failed" by the
    // missing error.
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.coverPath, "");
}

TEST(TryMusicBrainzEnrich, AFailedLookupAndCoverAreLoggedAndTheStepGoesOn) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, kHit));
    // The body is valid JSON but has a text where a list belongs, so decoding fails and the whole
    // lookup is dropped.
    f.server.answer(kArtistPath, FakeResponse::json(200, R"({"tags":"broken"})"));
    // The status is 200, so only the content type gives away that this is no image.
    f.server.answer(kRelease3Cover, FakeResponse::text(200, "<html>oops</html>", "text/html"));
    auto outcome = f.enrich();

    ASSERT_FALSE(outcome.error.has_value());
    ASSERT_TRUE(outcome.result.has_value());
    // The credits come from the search, so they survive the failed lookup, without details or
    // tags.
    ASSERT_EQ(outcome.result->artists.size(), 2u);
    EXPECT_FALSE(outcome.result->artists[0].selected.has_value());
    EXPECT_TRUE(outcome.result->artists[0].tags.empty());
    EXPECT_EQ(outcome.coverPath, "");
    // The rejected download leaves no file behind, not even a partial one.
    EXPECT_TRUE(f.dir.list("Artist/Album").empty());
    EXPECT_EQ(
        f.log.lines(),
        (Names{
            "MusicBrainz: lookup artist failed for art-1: decode musicbrainz json: tags: expected a list",
            R"(Cover Art Archive: download failed for release rel-3: coverartarchive unexpected content-type "text/html")"}));
}

TEST(TryMusicBrainzEnrich, ABudgetThatEndsDuringTheLookupLeavesTheCreditWithoutDetails) {
    EnrichFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, kHit));
    auto late = FakeResponse::json(200, kArtist);
    // The search is answered at once and fits into the 600 ms, while this answer comes after 2 s,
    // so the budget runs out during the lookup.
    late.delay = 2s;
    f.server.answer(kArtistPath, late);
    f.server.answer(kRelease3Cover, FakeResponse::bytes("image/jpeg", "jpg"));
    auto outcome = f.enrich("", 600ms);

    ASSERT_TRUE(outcome.result.has_value());
    ASSERT_EQ(outcome.result->artists.size(), 2u);
    EXPECT_FALSE(outcome.result->artists[0].selected.has_value());
    // The cover download is outside the budget.
    EXPECT_EQ(outcome.coverPath, f.folder() + "/cover.jpg");
    EXPECT_EQ(f.log.lines(), (Names{"MusicBrainz: lookup artist failed for art-1: time budget exceeded"}));
}

metadata::musicbrainz::Tag tag(std::int64_t count, std::string name) {
    return metadata::musicbrainz::Tag{count, std::move(name)};
}

TEST(MergeTopMusicBrainzGenreLike, GenresByCountThenNameThenTags) {
    // Higher counts come first and equal ones are sorted by name. The blank name is dropped
    // although its count of 7 is the highest, and so is the entry with count 0.
    std::vector<metadata::musicbrainz::Tag> genres = {tag(5, "rock"), tag(5, "indie"), tag(0, "zero"),
                                                      tag(7, "  ")};
    // Tags follow all genres whatever their count: "ROCK" with 9 neither moves rock up nor appears
    // twice. The spaces around britpop are trimmed, and the negative count is dropped.
    std::vector<metadata::musicbrainz::Tag> tags = {tag(9, "ROCK"), tag(9, " britpop "), tag(3, "Ünïcode"),
                                                    tag(-1, "neg")};
    EXPECT_EQ(mergeTopMusicBrainzGenreLike(genres, tags, 10), (Names{"indie", "rock", "britpop", "Ünïcode"}));
    // The limit applies to the merged list: two genres leave room for one tag.
    EXPECT_EQ(mergeTopMusicBrainzGenreLike(genres, tags, 3), (Names{"indie", "rock", "britpop"}));
    EXPECT_EQ(mergeTopMusicBrainzGenreLike(genres, tags, 1), (Names{"indie"}));
    EXPECT_TRUE(mergeTopMusicBrainzGenreLike(genres, tags, 0).empty());
    // A limit of zero or below gives an empty list.
    EXPECT_TRUE(mergeTopMusicBrainzGenreLike(genres, tags, -2).empty());
    // Duplicates are found across letter case beyond ASCII, and the genre's spelling is kept, not
    // that of the tag with the higher count.
    EXPECT_EQ(mergeTopMusicBrainzGenreLike({tag(2, "Électro")}, {tag(4, "électro")}, 10), (Names{"Électro"}));
}

TEST(MergeTopMusicBrainzGenreLike, StopsAtTheLimit) {
    std::vector<metadata::musicbrainz::Tag> many;
    // Counts run from 1 to 15, so genre14 has the highest. The ten best are genre14 down to
    // genre5, and passing the same list as tags can't push the result past the limit.
    for (int i = 0; i < 15; ++i) many.push_back(tag(i + 1, "genre" + std::to_string(i)));
    auto names = mergeTopMusicBrainzGenreLike(many, many, kMusicBrainzTagLimit);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "genre14");
    EXPECT_EQ(names.back(), "genre5");
}

}  // namespace
}  // namespace auralcrate::maintenance
