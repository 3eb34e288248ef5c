#include "ingest/filename_guess.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::ingest {
namespace {

struct FilenameCase {
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
};

class ParseFilenameTest : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(ParseFilenameTest, GuessesTitleArtistAndAlbum) {
    const auto& c = GetParam();
    auto guess = parseFilenameForMetadata(c.path);
    EXPECT_EQ(guess.title, c.title) << c.path;
    EXPECT_EQ(guess.artist, c.artist) << c.path;
    EXPECT_EQ(guess.album, c.album) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseFilenameTest,
    ::testing::Values(FilenameCase{"/music/unprocessed/Best Of/Artist A - Song B [Live].mp3", "Song B",
                                   "Artist A", "Best Of"},
                      FilenameCase{"/music/unprocessed/Best Of/07 - Song B.mp3", "Song B", "", "Best Of"},
                      FilenameCase{"/music/unprocessed/A - B - C.flac", "B - C", "A", ""},
                      FilenameCase{"/music/unprocessed_2/Song.ogg", "Song", "", ""},
                      FilenameCase{"/music/inbox/Song.ogg", "Song", "", "inbox"},
                      FilenameCase{"Song.ogg", "Song", "", ""}, FilenameCase{"./Song.ogg", "Song", "", ""},
                      FilenameCase{"/in/x/01. Intro.mp3", "Intro", "", "x"},
                      FilenameCase{"/in/x/01 Intro.mp3", "Intro", "", "x"},
                      FilenameCase{"/in/x/1 Intro.mp3", "1 Intro", "", "x"},
                      FilenameCase{"/in/x/101 Intro.mp3", "101 Intro", "", "x"},
                      FilenameCase{"/in/x/01 .mp3", "01", "", "x"},
                      FilenameCase{"/in/x/[Bonus] Track.mp3", "[Bonus] Track", "", "x"},
                      FilenameCase{"/in/x/Track [a] [b].mp3", "Track [a]", "", "x"},
                      FilenameCase{"/in/x/no extension", "no extension", "", "x"},
                      FilenameCase{"/in/x/my.song.name.mp3", "my.song.name", "", "x"},
                      FilenameCase{"/in/x/  Spaced   -   Out  .mp3", "Out", "Spaced", "x"},
                      FilenameCase{"/in/x/ - Only Title.mp3", "Only Title", "", "x"}));

struct SanitizeCase {
    std::string in;
    std::string out;
};

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, MakesOneSafePathElement) {
    EXPECT_EQ(sanitize(GetParam().in), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Texts, SanitizeTest,
                         ::testing::Values(SanitizeCase{"Hello World", "Hello World"},
                                           SanitizeCase{"AC/DC", "AC_DC"}, SanitizeCase{"What?", "What_"},
                                           SanitizeCase{"What*", "What_"}, SanitizeCase{"a  b", "a b"},
                                           SanitizeCase{"a???b", "a_b"}, SanitizeCase{"  padded  ", "padded"},
                                           SanitizeCase{"Rock & Roll (Live)!", "Rock & Roll (Live)!"},
                                           SanitizeCase{"..", ""}, SanitizeCase{".", ""},
                                           SanitizeCase{"...", "..."}, SanitizeCase{"x\ny\tz", "x_y_z"},
                                           SanitizeCase{"\x01\x02", "_"},
                                           SanitizeCase{"under__score", "under_score"}, SanitizeCase{"", ""},
                                           // Letters and digits of every script survive.
                                           SanitizeCase{"Björk", "Björk"},
                                           SanitizeCase{"東京事変", "東京事変"}, SanitizeCase{"Кино", "Кино"},
                                           SanitizeCase{"٣ رقم", "٣ رقم"}, SanitizeCase{"हिन्दी", "हिन्दी"},
                                           // Other characters still become one "_" each.
                                           SanitizeCase{"a\u00a0b", "a_b"}, SanitizeCase{"a\u2028b", "a_b"},
                                           SanitizeCase{"smile 😀", "smile _"}, SanitizeCase{"\u0301x", "_x"},
                                           SanitizeCase{"bad \xff\xfe byte", "bad _ byte"}));

TEST(SanitizeTest, CutsAtHundredBytes) {
    EXPECT_EQ(sanitize(std::string(150, 'a')), std::string(100, 'a'));
    // A trailing space left by the cut stays.
    std::string spaced = std::string(99, 'a') + " bcd";
    EXPECT_EQ(sanitize(spaced), std::string(99, 'a') + " ");
}

TEST(SanitizeTest, CutsAtCodePointBoundary) {
    // 99 ASCII letters then a two-byte letter: byte 100 would split it.
    std::string text = std::string(99, 'a') + "é";
    std::string out = sanitize(text);
    EXPECT_EQ(out, std::string(99, 'a'));
    std::string cjk;
    for (int i = 0; i < 40; ++i) cjk += "東";  // 3 bytes each
    out = sanitize(cjk);
    EXPECT_EQ(out.size(), 99u);
}

// Tags of a few megabytes reach the cleaning; runs shrink in one pass.
TEST(SanitizeTest, LongRunsShrinkToOneCharacter) {
    const std::size_t kRun = 2 * 1024 * 1024;
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : {
             Case{std::string(kRun, '#'), "_"},
             Case{std::string(kRun, ' '), ""},
             Case{"a" + std::string(kRun, ' ') + "b", "a b"},
             Case{"a" + std::string(kRun, '_') + "b" + std::string(kRun, '?'), "a_b_"},
             Case{"x" + std::string(kRun, '\t') + "y", "x_y"},
         }) {
        EXPECT_EQ(sanitize(c.in), c.out) << c.out;
    }
}

TEST(SanitizeTest, NeverLetsSlashOrControlThrough) {
    for (int c = 0; c < 0x20; ++c) {
        std::string in = std::string("x") + static_cast<char>(c) + "/y";
        std::string out = sanitize(in);
        EXPECT_EQ(out.find('/'), std::string::npos);
        for (char ch : out) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << c;
    }
}

}  // namespace
}  // namespace auralcrate::ingest
