/*
 * Compares the length read directly from an Opus file's Ogg pages with what ffprobe reports, and
 * checks when the page reader declines to answer. oggOpusDurationSeconds returns whole seconds or
 * nothing, and opusFileDuration falls back to ffprobe when it gets nothing. The inputs are encoded
 * tones and silence, files of other kinds, a cut file and pages built byte by byte.
 */
#include "media/opus_duration.h"

#include <gtest/gtest.h>

#include "media/audio.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::media {
namespace {

using testsupport::ScratchDir;

testsupport::ToneOptions lasting(double seconds) {
    testsupport::ToneOptions options;
    options.seconds = seconds;
    return options;
}

// The page reader must give exactly what ffprobe gives for the files the pass
// writes, whatever their length.
TEST(OggOpusDurationTest, AgreesWithFfprobe) {
    ScratchDir dir;
    testsupport::makeSilence(dir.file("silence.wav"), 2.2);
    testsupport::makeTone(dir.file("direct.opus"), lasting(1.5));
    // 2.9946 lies just under three seconds, where counting the encoder's few extra samples
    // differently would change the whole second.
    for (double seconds : {0.3, 1.0, 2.9946}) {
        std::string source = dir.file("tone-" + std::to_string(seconds) + ".flac");
        testsupport::makeTone(source, lasting(seconds));
        std::string out = source + ".opus";
        ASSERT_TRUE(transcodeToOpus(source, out, 96, "t", "a", "b").ok());
        auto probed = getDuration(out);
        ASSERT_TRUE(probed.ok());
        EXPECT_EQ(oggOpusDurationSeconds(out), *probed) << seconds;
    }
    ASSERT_TRUE(transcodeToOpus(dir.file("silence.wav"), dir.file("silence.opus"), 128, "", "", "").ok());
    for (const char* name : {"silence.opus", "direct.opus"}) {
        auto probed = getDuration(dir.file(name));
        ASSERT_TRUE(probed.ok());
        EXPECT_EQ(oggOpusDurationSeconds(dir.file(name)), *probed) << name;
        EXPECT_EQ(*opusFileDuration(dir.file(name)), *probed) << name;
    }
}

// Nothing, unlike 0, means that the page reader does not know. "text.opus" begins with the Ogg
// marker, so the marker alone must not be enough.
TEST(OggOpusDurationTest, OtherFilesAreLeftToFfprobe) {
    ScratchDir dir;
    testsupport::makeTone(dir.file("vorbis.ogg"));
    testsupport::makeTone(dir.file("tone.mp3"));
    dir.write("text.opus", "OggS but not really a page");
    dir.write("empty.opus", "");
    for (const char* name : {"vorbis.ogg", "tone.mp3", "text.opus", "empty.opus", "missing.opus"}) {
        EXPECT_EQ(oggOpusDurationSeconds(dir.file(name)), std::nullopt) << name;
    }
    // The fallback still answers for what ffprobe can read, and fails otherwise.
    EXPECT_EQ(*opusFileDuration(dir.file("tone.mp3")), 1);
    EXPECT_FALSE(opusFileDuration(dir.file("text.opus")).ok());
}

TEST(OggOpusDurationTest, TruncatedFileIsNotTrusted) {
    ScratchDir dir;
    testsupport::makeTone(dir.file("whole.opus"), lasting(2));
    std::string bytes = dir.read("whole.opus");
    // Without its last ten bytes the final page is shorter than its header says, so the position
    // in that header no longer counts.
    dir.write("cut.opus", bytes.substr(0, bytes.size() - 10));
    EXPECT_EQ(oggOpusDurationSeconds(dir.file("whole.opus")), 2);
    EXPECT_EQ(oggOpusDurationSeconds(dir.file("cut.opus")), std::nullopt);
}

// One page that is both first and last, carrying only the "OpusHead" packet,
// with the given granule position (little-endian, as Ogg stores it).
std::string singlePageFile(std::uint64_t granule) {
    std::string page = "OggS";
    // Appended as a character, because a literal holding just a zero byte would append nothing.
    page += '\0';    // version
    page += '\x06';  // first and last page
    // Lowest byte first: 96000 is 0x17700 and becomes 00 77 01 followed by five zero bytes.
    for (int i = 0; i < 8; ++i) page += static_cast<char>((granule >> (8 * i)) & 0xFF);
    page += std::string(4, '\x01');  // serial
    page += std::string(4, '\0');    // sequence
    page += std::string(4, '\0');    // checksum, not checked
    page += '\x01';                  // one segment
    page += '\x08';                  // of eight bytes
    page += "OpusHead";
    return page;
}

TEST(OggOpusDurationTest, GranulesBeyondSignedRangeGiveNoDuration) {
    ScratchDir dir;
    struct Case {
        std::uint64_t granule;
        std::optional<std::int64_t> seconds;
    };
    // Opus positions count samples at 48000 per second, so 96000 gives 2. The largest signed
    // 64-bit value is still divided, while one more gives nothing instead of a negative length.
    for (const Case& c : {
             Case{0, 0},
             Case{96000, 2},
             Case{0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFll / 48000},
             Case{0x8000000000000000ull, std::nullopt},
             Case{0xFFFFFFFFFFFFFFFEull, std::nullopt},
             Case{0xFFFFFFFFFFFFFFFFull, std::nullopt},
         }) {
        const std::string file = singlePageFile(c.granule);
        // The header takes 28 bytes, with its single segment length, and the packet 8. A zero byte
        // lost while building the page would show here.
        ASSERT_EQ(file.size(), 36u);
        dir.write("page.opus", file);
        EXPECT_EQ(oggOpusDurationSeconds(dir.file("page.opus")), c.seconds) << c.granule;
    }
}

}  // namespace
}  // namespace auralcrate::media
