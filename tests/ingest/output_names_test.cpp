#include "ingest/output_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest {
namespace {

using testsupport::ScratchDir;
using testsupport::writeFile;

TEST(PathDigestTest, IsFirstEightHexDigitsOfSha256) {
    // sha256("abc") = ba7816bf...
    EXPECT_EQ(pathDigest8("abc"), "ba7816bf");
    EXPECT_EQ(pathDigest8(""), "e3b0c442");
}

TEST(ChooseFreeNameTest, PlainThenDigestThenNumbered) {
    ScratchDir dir;
    NameClaims claims;
    auto first = chooseFreeName(dir.path().string(), "Song", ".opus", "abcd1234", claims);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, dir.file("Song.opus"));
    writeFile(*first, "x");

    NameClaims fresh;
    auto second = chooseFreeName(dir.path().string(), "Song", ".opus", "abcd1234", fresh);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, dir.file("Song_abcd1234.opus"));
    writeFile(*second, "x");

    auto third = chooseFreeName(dir.path().string(), "Song", ".opus", "abcd1234", fresh);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, dir.file("Song_abcd1234-2.opus"));
}

TEST(ChooseFreeNameTest, ClaimedNamesAreTakenEvenBeforeTheFileExists) {
    ScratchDir dir;
    NameClaims claims;
    auto a = chooseFreeName(dir.path().string(), "Same", ".opus", "11111111", claims);
    auto b = chooseFreeName(dir.path().string(), "Same", ".opus", "22222222", claims);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, dir.file("Same.opus"));
    EXPECT_EQ(*b, dir.file("Same_22222222.opus"));
}

TEST(ChooseFreeNameTest, LongStemIsShortenedToFitOneElement) {
    ScratchDir dir;
    NameClaims claims;
    std::string stem;
    for (int i = 0; i < 100; ++i) stem += "é";  // 200 bytes
    writeFile(dir.file(stem + ".mp3"), "x");
    auto path = chooseFreeName(dir.path().string(), stem, ".mp3", "abcd1234", claims);
    ASSERT_TRUE(path.ok());
    std::string name = path->substr(dir.path().string().size() + 1);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with("_abcd1234.mp3")) << name;
    writeFile(*path, "y");  // the name is valid on the file system
    EXPECT_EQ(testsupport::readFile(*path), "y");
}

TEST(RenameNoReplaceTest, RefusesToReplaceAnExistingFile) {
    ScratchDir dir;
    writeFile(dir.file("a"), "new");
    writeFile(dir.file("b"), "old");
    auto status = renameNoReplace(dir.file("a"), dir.file("b"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(testsupport::readFile(dir.file("b")), "old");
    EXPECT_EQ(testsupport::readFile(dir.file("a")), "new");

    ASSERT_TRUE(renameNoReplace(dir.file("a"), dir.file("c")).ok());
    EXPECT_EQ(testsupport::readFile(dir.file("c")), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
}

TEST(RenameNoReplaceTest, MovesAcrossFileSystemsWholeWithoutReplacingOrLeavingACopy) {
    ScratchDir here;
    const auto elsewhere = testsupport::folderOnAnotherFileSystem(here.path());
    if (!elsewhere) GTEST_SKIP() << "no second file system here";
    ScratchDir there(*elsewhere);
    const std::string bytes(300000, 'x');
    writeFile(here.file("a.mp3"), bytes);

    writeFile(there.file("taken.mp3"), "old");
    auto refused = renameNoReplace(here.file("a.mp3"), there.file("taken.mp3"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(testsupport::readFile(there.file("taken.mp3")), "old");

    auto nowhere = renameNoReplace(here.file("a.mp3"), there.file("missing/a.mp3"));
    EXPECT_FALSE(nowhere.ok());

    ASSERT_TRUE(renameNoReplace(here.file("a.mp3"), there.file("moved.mp3")).ok());
    EXPECT_EQ(testsupport::readFile(there.file("moved.mp3")), bytes);
    EXPECT_EQ(here.list(), std::vector<std::string>{});
    // No copy left behind by the refused moves or the one that went through.
    EXPECT_EQ(there.list(), (std::vector<std::string>{"moved.mp3", "taken.mp3"}));
}

TEST(TemporarySiblingTest, IsHiddenUniqueAndKeepsExtension) {
    std::string a = temporarySibling("/x", ".opus");
    std::string b = temporarySibling("/x", ".opus");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("/x/.ingest-"));
    EXPECT_TRUE(a.ends_with(".opus"));
}

TEST(UnpublishedFileTest, RemovedUnlessPublished) {
    ScratchDir dir;
    {
        UnpublishedFile file(dir.file(".tmp-a.opus"));
        writeFile(file.path(), "partial");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(".tmp-a.opus")));
    {
        UnpublishedFile file(dir.file(".tmp-b.opus"));
        writeFile(file.path(), "done");
        ASSERT_TRUE(file.publishAs(dir.file("b.opus")).ok());
    }
    EXPECT_EQ(testsupport::readFile(dir.file("b.opus")), "done");
    {
        // Publishing over an existing file fails and still cleans up.
        UnpublishedFile file(dir.file(".tmp-c.opus"));
        writeFile(file.path(), "other");
        EXPECT_FALSE(file.publishAs(dir.file("b.opus")).ok());
    }
    EXPECT_EQ(testsupport::readFile(dir.file("b.opus")), "done");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".tmp-c.opus")));
}

}  // namespace
}  // namespace auralcrate::ingest
