/*
 * Checks the two ways to a content type: by file extension from a table, and by the first bytes of
 * the content. An unknown extension gives an empty text, whereas sniffing falls back to
 * application/octet-stream.
 */
#include "http/mime_types.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::http {
namespace {

using namespace std::string_literals;

TEST(MimeTypesTest, ParsesTableLinesAndComments) {
    const MimeTypes table = MimeTypes::parse(
        "# comment line\n"
        "audio/ogg\t\t\toga ogg opus\n"
        "image/jpeg jpeg jpg   # trailing comment\n"
        "application/x-nothing\n");
    EXPECT_EQ(table.forPath("/music/A/B/Song.opus"), "audio/ogg");
    EXPECT_EQ(table.forPath("cover.JPG"), "image/jpeg");
    // The dot belongs to the directory, so the file has no extension, although jpg is in the
    // table.
    EXPECT_EQ(table.forPath("dir.jpg/noextension"), "");
    EXPECT_EQ(table.forPath("song.flac"), "");
    EXPECT_EQ(table.forPath("trailingdot."), "");
}

TEST(MimeTypesTest, SystemTableKnowsTheServedFiles) {
    const MimeTypes& table = MimeTypes::system();
    EXPECT_EQ(table.forPath("a.opus"), "audio/ogg");
    EXPECT_EQ(table.forPath("a.webp"), "image/webp");
    EXPECT_EQ(table.forPath("a.png"), "image/png");
}

TEST(MimeTypesTest, SniffsKnownSignatures) {
    // The s suffix keeps the NUL bytes, at which a plain literal would end.
    EXPECT_EQ(sniffContentType("OggS\0\x02rest"s), "application/ogg");
    EXPECT_EQ(sniffContentType("ID3\x04"s), "audio/mpeg");
    // RIFF is shared by several formats; after four size bytes, the name at offset 8 tells WAVE
    // from WEBP.
    EXPECT_EQ(sniffContentType("RIFF\x10\0\0\0WAVEfmt "s), "audio/wave");
    EXPECT_EQ(sniffContentType("RIFF\x10\0\0\0WEBPVP8 "s), "image/webp");
    EXPECT_EQ(sniffContentType("\x89PNG\r\n\x1A\n...."s), "image/png");
    EXPECT_EQ(sniffContentType("OggS"s), "application/octet-stream");  // too short for the signature
    EXPECT_EQ(sniffContentType(""), "application/octet-stream");
}

}  // namespace
}  // namespace auralcrate::http
