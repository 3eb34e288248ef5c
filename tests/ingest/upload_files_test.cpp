/*
 * Checks the path of an uploaded file from the name a client sends to the file on disk. The name
 * functions are tested first, as pure text: which names are accepted, how a clash is renamed and
 * which extension a replacement keeps. storeUploads is then run on a scratch folder, where its
 * lists of saved names, failed names and reasons are compared with the folder's contents. The last
 * test follows a temporary upload from its creation to its removal when the object is destroyed.
 */
#include "ingest/upload_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest {
namespace {

// A fixed time passed in by the tests, so names made on a clash can be written out in full.
constexpr std::int64_t kNow = 1'700'000'000;

struct NameCase {
    std::string sent;
    // Empty when the name is refused.
    std::optional<std::string> stored;
};

class UploadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(UploadFileName, KeepsOnlyASafeLastPathElement) {
    EXPECT_EQ(uploadFileName(GetParam().sent), GetParam().stored);
}

// Only the forward slash separates elements, so the Windows path stays whole as one name. "a/.."
// is refused, not resolved to its parent. The string with a zero byte is built with its length of
// 7, since the plain literal would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Names, UploadFileName,
    ::testing::Values(NameCase{"song.mp3", "song.mp3"}, NameCase{"music/albums/song.flac", "song.flac"},
                      NameCase{"../../etc/passwd", "passwd"},
                      NameCase{"C:\\Music\\a.mp3", "C:\\Music\\a.mp3"},
                      NameCase{"Ünïcødé 東京.ogg", "Ünïcødé 東京.ogg"}, NameCase{".hidden", ".hidden"},
                      NameCase{"", std::nullopt}, NameCase{".", std::nullopt}, NameCase{"..", std::nullopt},
                      NameCase{"dir/", std::nullopt}, NameCase{"a/..", std::nullopt},
                      NameCase{std::string("a\0b.mp3", 7), std::nullopt},
                      NameCase{"line\nbreak.mp3", std::nullopt}, NameCase{"tab\t.mp3", std::nullopt},
                      NameCase{"del\x7f.mp3", std::nullopt}));

// The last dot decides, so "a.tar.gz" is split before ".gz". In ".hidden" that dot is the first
// character, which leaves nothing before the time.
TEST(ClashName, PutsTimeAndIndexBeforeTheExtension) {
    EXPECT_EQ(clashName("song.mp3", kNow, 2), "song-1700000000-2.mp3");
    EXPECT_EQ(clashName("notes", kNow, 0), "notes-1700000000-0");
    EXPECT_EQ(clashName("a.tar.gz", kNow, 1), "a.tar-1700000000-1.gz");
    EXPECT_EQ(clashName(".hidden", kNow, 3), "-1700000000-3.hidden");
}

struct ExtensionCase {
    std::string sent;
    std::string extension;
};

class ReplacementExtension : public ::testing::TestWithParam<ExtensionCase> {};

// Eight characters after the dot are kept and nine are dropped. An unusable extension gives an
// empty string, not an error, and case is left as sent.
TEST_P(ReplacementExtension, KeepsShortAsciiExtensionsOnly) {
    EXPECT_EQ(replacementExtension(GetParam().sent), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReplacementExtension,
    ::testing::Values(ExtensionCase{"new.opus", ".opus"}, ExtensionCase{"NEW.FLAC", ".FLAC"},
                      ExtensionCase{"dir.v2/take", ""}, ExtensionCase{"a.12345678", ".12345678"},
                      ExtensionCase{"a.123456789", ""}, ExtensionCase{"a.", ""}, ExtensionCase{"a.m p3", ""},
                      ExtensionCase{"a.mp3/../x", ""}, ExtensionCase{"a.o/pus", ""}, ExtensionCase{"a.ö", ""},
                      ExtensionCase{"x.mp3\x01", ""}, ExtensionCase{"", ""}));

class StoreUploads : public ::testing::Test {
protected:
    std::vector<std::string> entries() const { return dir_.list(); }
    testsupport::ScratchDir dir_;
};

// The index in a clash name is the file's position in the request, counted from 0. The second file
// finds both a.mp3 and a-1700000000-1.mp3 taken and gets a further -2. The third loses its folder,
// clashes on a.mp3 and becomes a-1700000000-2.mp3.
TEST_F(StoreUploads, NeverReplacesAnExistingFile) {
    dir_.write("a.mp3", "old");
    // Exactly the first clash name that the file at index 1 would get, which forces another
    // attempt.
    dir_.write("a-1700000000-1.mp3", "older clash");
    const std::vector<UploadedFile> files = {{"b.mp3", "first"}, {"a.mp3", "second"}, {"x/a.mp3", "third"}};
    const StoredUploads stored = storeUploads(dir_.str(), files, kNow);
    EXPECT_EQ(stored.saved,
              (std::vector<std::string>{"b.mp3", "a-1700000000-1-2.mp3", "a-1700000000-2.mp3"}));
    EXPECT_TRUE(stored.failed.empty());
    EXPECT_EQ(dir_.read("a.mp3"), "old");
    EXPECT_EQ(dir_.read("a-1700000000-1.mp3"), "older clash");
    EXPECT_EQ(dir_.read("a-1700000000-1-2.mp3"), "second");
    EXPECT_EQ(dir_.read("a-1700000000-2.mp3"), "third");
    EXPECT_EQ(dir_.read("b.mp3"), "first");
    // Two files from before and three new ones.
    EXPECT_EQ(entries().size(), 5u);  // no hidden half files left
}

// The link itself makes the name taken, so the upload gets a clash name. Writing through the link
// would have changed a file outside the folder.
TEST_F(StoreUploads, DoesNotFollowALinkAtTheTarget) {
    testsupport::ScratchDir outside;
    const std::string victim = outside.file("victim");
    testsupport::writeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), dir_.file("song.mp3").c_str()), 0);
    const StoredUploads stored = storeUploads(dir_.str(), {{"song.mp3", "evil"}}, kNow);
    EXPECT_EQ(stored.saved, (std::vector<std::string>{"song-1700000000-0.mp3"}));
    EXPECT_EQ(testsupport::readFile(victim), "keep");
}

// A refused name does not stop the files after it, and it is reported unchanged so the sender can
// recognise it, even when it is empty.
TEST_F(StoreUploads, ReportsRefusedNamesAsSent) {
    const StoredUploads stored = storeUploads(dir_.str(), {{"..", "x"}, {"ok", "y"}, {"", "z"}}, kNow);
    EXPECT_EQ(stored.saved, (std::vector<std::string>{"ok"}));
    EXPECT_EQ(stored.failed, (std::vector<std::string>{"..", ""}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"ok"}));
}

TEST_F(StoreUploads, FailsIntoAMissingFolderWithoutCreatingIt) {
    const StoredUploads stored = storeUploads(dir_.file("gone"), {{"a.mp3", "x"}}, kNow);
    EXPECT_EQ(stored.failed, (std::vector<std::string>{"a.mp3"}));
    // Holds one reason for each failed name, in the same order.
    EXPECT_EQ(stored.reasons, (std::vector<std::string>{"no such file or directory"}));
    EXPECT_TRUE(entries().empty());
}

// What comes before a file is stored (an upload forgets a deleted song's
// kept source) runs only for a file that was written whole, and its refusal
// keeps the file from appearing.
TEST_F(StoreUploads, WhatComesBeforeTheStoreRunsOnlyForAWrittenFile) {
    std::vector<std::string> before;
    // Records the content it is given, then refuses one of them; the message of that error becomes
    // the reason reported for the file.
    auto note = [&](std::string_view content) -> Status {
        before.emplace_back(content);
        if (content == "refused") return internal("failed to save the upload");
        return {};
    };
    // The folder is missing, so writing fails before the callback's turn.
    const StoredUploads unwritten = storeUploads(dir_.file("gone"), {{"a.mp3", "x"}}, kNow, note);
    EXPECT_EQ(unwritten.failed, (std::vector<std::string>{"a.mp3"}));
    EXPECT_TRUE(before.empty());

    const StoredUploads stored =
        storeUploads(dir_.str(), {{"..", "unnamed"}, {"b.mp3", "refused"}, {"c.mp3", "kept"}}, kNow, note);
    // The content "unnamed" is absent because its name was refused before anything was written.
    EXPECT_EQ(before, (std::vector<std::string>{"refused", "kept"}));
    EXPECT_EQ(stored.saved, (std::vector<std::string>{"c.mp3"}));
    EXPECT_EQ(stored.failed, (std::vector<std::string>{"..", "b.mp3"}));
    EXPECT_EQ(stored.reasons,
              (std::vector<std::string>{"the file name names no file", "failed to save the upload"}));
    // The refused b.mp3 leaves nothing behind, not even under a temporary name.
    EXPECT_EQ(entries(), (std::vector<std::string>{"c.mp3"}));
}

TEST(TemporaryUpload, LivesInTheTemporaryFolderUntilItGoes) {
    testsupport::ScratchDir tmp;
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    // Declared outside the block so that the path can still be checked after the upload object is
    // gone.
    std::string path;
    {
        auto upload = TemporaryUpload::create(".opus");
        ASSERT_TRUE(upload.ok()) << upload.error().message;
        path = upload->path();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp.path());
        EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("auralcrate-replace-"));
        EXPECT_TRUE(path.ends_with(".opus"));
        ASSERT_TRUE(upload->write("bytes").ok());
        EXPECT_EQ(testsupport::readFile(path), "bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The environment belongs to the whole process, so later tests would inherit the scratch
    // folder. A variable that was unset is unset again, not left empty.
    if (saved) {
        ::setenv("TMPDIR", previous.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace auralcrate::ingest
