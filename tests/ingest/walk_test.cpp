/*
 * Checks how the import finds audio files: lowerExtension reads the type from a path, and
 * collectAudioFiles walks a tree and returns the matching paths in order. Each walk test builds
 * its own scratch tree and compares the whole list, so extra files, missing files and a wrong
 * order all fail.
 */
#include "ingest/walk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest {
namespace {

using testsupport::ScratchDir;
using testsupport::writeFile;

// A dot in a folder's name does not count, and a name that is only a dot and text is all
// extension.
TEST(LowerExtensionTest, TakesTextFromLastDotOfLastElement) {
    EXPECT_EQ(lowerExtension("/a/b/Song.MP3"), ".mp3");
    EXPECT_EQ(lowerExtension("/a/b.dir/Song"), "");
    EXPECT_EQ(lowerExtension("x.tar.FLAC"), ".flac");
    EXPECT_EQ(lowerExtension(".opus"), ".opus");
}

// Uppercase sorts before lowercase, so Sub2 comes first. Files and folders share one order, which
// puts sub/deeper/y.wav before sub/z.mp3.
TEST(CollectAudioFilesTest, WalksInLexicalOrderAcceptingSixExtensionsInAnyCase) {
    ScratchDir dir;
    // Of these thirteen names nine are audio; h.mp3.bak is not, since only its last extension
    // counts.
    for (const char* name : {"b.mp3", "a.FLAC", "c.M4a", "d.opus", "e.Ogg", "f.wav", "g.txt", "h.mp3.bak",
                             "cover.jpg", "sub/z.mp3", "sub/deeper/y.wav", "Sub2/x.ogg", "noext"}) {
        writeFile(dir.file(name), "x");
    }
    auto files = collectAudioFiles(dir.path().string());
    ASSERT_TRUE(files.ok()) << files.error().message;
    std::vector<std::string> expected;
    for (const char* name : {"Sub2/x.ogg", "a.FLAC", "b.mp3", "c.M4a", "d.opus", "e.Ogg", "f.wav",
                             "sub/deeper/y.wav", "sub/z.mp3"}) {
        expected.push_back(dir.file(name));
    }
    EXPECT_EQ(*files, expected);
}

TEST(CollectAudioFilesTest, DoesNotEnterDirectoryLinks) {
    ScratchDir dir;
    writeFile(dir.file("in/a/song.mp3"), "x");
    // A link back up the tree would loop forever if followed; one to a folder
    // outside would import foreign files.
    std::filesystem::create_directory_symlink(dir.file("in"), dir.file("in/a/loop"));
    // Lies beside the folder that is walked, so it can be reached only through a link.
    writeFile(dir.file("elsewhere/other.mp3"), "x");
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("in/outside"));
    // A link to a directory whose name looks like audio is an entry, not a folder.
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("in/folder.mp3"));

    auto files = collectAudioFiles(dir.file("in"));
    ASSERT_TRUE(files.ok()) << files.error().message;
    // The file behind folder.mp3 is not listed, only the link itself.
    EXPECT_EQ(*files, (std::vector<std::string>{dir.file("in/a/song.mp3"), dir.file("in/folder.mp3")}));
}

TEST(CollectAudioFilesTest, EmptyTreeGivesNoFiles) {
    ScratchDir dir;
    auto files = collectAudioFiles(dir.path().string());
    ASSERT_TRUE(files.ok());
    EXPECT_TRUE(files->empty());
}

// Unlike an empty tree, a missing root fails, and the message names the call and the path.
TEST(CollectAudioFilesTest, MissingRootIsAnError) {
    ScratchDir dir;
    auto files = collectAudioFiles(dir.file("nope"));
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error().message, "lstat " + (dir.file("nope")) + ": no such file or directory");
}

}  // namespace
}  // namespace auralcrate::ingest
