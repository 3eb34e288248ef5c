/*
 * Generates small audio files in scratch folders and checks what readTags and declaredDurationMs
 * take from them. The same tag checks run over six file extensions, with and without tags. The two
 * functions differ on bad input: the duration is an empty optional, while the tags are empty texts
 * with no sign of an error.
 */
#include "media/tags.h"

#include <gtest/gtest.h>

#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::media {
namespace {

using testsupport::MediaTags;
using testsupport::ScratchDir;

// The declared length survives a cut: it comes from the headers, not the frames.
TEST(DeclaredDurationTest, ComesFromTheHeadersEvenOfACutFile) {
    ScratchDir dir;
    testsupport::ToneOptions options;
    options.seconds = 12;
    for (const char* ext : {".flac"}) {
        std::string path = dir.file(std::string("long") + ext);
        testsupport::makeTone(path, options);
        auto whole = declaredDurationMs(path);
        ASSERT_TRUE(whole.has_value()) << ext;
        // Milliseconds, with 50 either way, since an encoder need not end exactly on the twelfth
        // second.
        EXPECT_NEAR(static_cast<double>(*whole), 12000, 50) << ext;
        // Keeps the first 20000 bytes, so the headers at the front remain while later frames are
        // lost.
        testsupport::writeFile(path, testsupport::readFile(path).substr(0, 20000));
        auto cut = declaredDurationMs(path);
        ASSERT_TRUE(cut.has_value()) << ext;
        EXPECT_NEAR(static_cast<double>(*cut), 12000, 50) << ext;
    }
    testsupport::writeFile(dir.file("text.flac"), "not audio");
    EXPECT_FALSE(declaredDurationMs(dir.file("text.flac")).has_value());
}

class TagsByFormatTest : public ::testing::TestWithParam<std::string> {};

// Quotes, an equals sign, an ampersand, angle brackets and non-ASCII letters must return
// unchanged, whichever way the container stores its texts.
TEST_P(TagsByFormatTest, ReadsTitleArtistAlbumAsUtf8) {
    ScratchDir dir;
    std::string path = dir.file("song" + GetParam());
    testsupport::makeTaggedFile(path, {"Tïtle = \"quoted\"", "Ärtist & Co", "Album <1>", "Rock"});
    AudioTags tags = readTags(path);
    EXPECT_EQ(tags.title, "Tïtle = \"quoted\"");
    EXPECT_EQ(tags.artist, "Ärtist & Co");
    EXPECT_EQ(tags.album, "Album <1>");
}

TEST_P(TagsByFormatTest, UntaggedFileGivesEmptyTexts) {
    ScratchDir dir;
    std::string path = dir.file("plain" + GetParam());
    testsupport::makeTone(path);
    AudioTags tags = readTags(path);
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.artist, "");
    EXPECT_EQ(tags.album, "");
}

// Test names may hold letters, digits and underscores only, so substr(1) drops the dot: ".mp3"
// becomes "mp3".
INSTANTIATE_TEST_SUITE_P(Containers, TagsByFormatTest,
                         ::testing::Values(".mp3", ".flac", ".m4a", ".opus", ".ogg", ".wav"),
                         [](const auto& info) { return info.param.substr(1); });

TEST(TagsTest, FileWithEmbeddedPictureStillReadsTags) {
    ScratchDir dir;
    // The image must exist before makeTone runs, since the options refer to it by path.
    testsupport::makeImage(dir.file("pic.png"));
    testsupport::ToneOptions options;
    options.tags = MediaTags{"Pictured", "Painter", "Gallery", ""};
    options.picture = dir.file("pic.png");
    testsupport::makeTone(dir.file("song.mp3"), options);
    AudioTags tags = readTags(dir.file("song.mp3"));
    EXPECT_EQ(tags.title, "Pictured");
    EXPECT_EQ(tags.artist, "Painter");
}

// Spaces are part of the text: "  Padded  " keeps two on either side, so readTags must not trim.
TEST(TagsTest, UntaggedTextsKeepSurroundingSpaces) {
    ScratchDir dir;
    testsupport::makeTaggedFile(dir.file("s.flac"), {"  Padded  ", " A ", "", ""});
    AudioTags tags = readTags(dir.file("s.flac"));
    EXPECT_EQ(tags.title, "  Padded  ");
    EXPECT_EQ(tags.artist, " A ");
}

TEST(TagsTest, UnreadableInputsGiveEmptyTexts) {
    ScratchDir dir;
    testsupport::writeFile(dir.file("text.mp3"), "this is not audio at all\n");
    testsupport::writeFile(dir.file("empty.flac"), "");
    testsupport::writeFile(dir.file("junk.m4a"), std::string(4096, '\xff'));
    // Plain text, an empty file, 4096 bytes of 0xff, and a name that was never written all give
    // the same result.
    for (const char* name : {"text.mp3", "empty.flac", "junk.m4a", "missing.ogg"}) {
        AudioTags tags = readTags(dir.file(name));
        EXPECT_EQ(tags.title, "") << name;
        EXPECT_EQ(tags.artist, "") << name;
        EXPECT_EQ(tags.album, "") << name;
    }
}

}  // namespace
}  // namespace auralcrate::media
