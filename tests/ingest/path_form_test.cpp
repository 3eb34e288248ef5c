// The one form of the paths a pass stores, whatever form the settings give
// the folders in: "./processed", "processed/" and "processed" all give
// "processed/Artist/Album/Title.opus", and an absolute folder stays absolute.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ingest/output_names.h"
#include "pass_fixture.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

struct FolderForms {
    const char* name;
    std::string processed;
    std::string unprocessed;
    std::string unprocessable;
    bool absolute;
};

class PathFormTest : public testing::PassTest, public ::testing::WithParamInterface<FolderForms> {
protected:
    // Relative folders are taken from the working directory: the scratch folder.
    void SetUp() override {
        PassTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(scratch_.file(""));
    }
    void TearDown() override {
        fs::current_path(previous_);
        PassTest::TearDown();
    }

    ProcessSettings formSettings() const {
        ProcessSettings s = settings();
        const auto& p = GetParam();
        auto place = [&](const std::string& form) { return p.absolute ? scratch_.file("") + form : form; };
        s.processedDir = place(p.processed);
        s.unprocessedDir = place(p.unprocessed);
        s.unprocessableDir = place(p.unprocessable);
        return s;
    }

    // The expected stored text: relative to the working directory, or absolute.
    std::string stored(const std::string& clean) const {
        return GetParam().absolute ? (fs::path(scratch_.file("")) / clean).lexically_normal().string()
                                   : clean;
    }

    fs::path previous_;
};

TEST_P(PathFormTest, AudioCoversPendingFilesAndSourcesAreStoredCleaned) {
    drop("Album/first.mp3", MediaTags{"Why?", "Band", "Album", ""});
    testsupport::makeImage(unprocessed_ + "/Album/cover.png");
    drop("Album/untitled.mp3");  // no tags, no " - ": becomes a pending file
    ASSERT_TRUE(ingestor_->process(formSettings()).ok());
    drop("Album/second.mp3", MediaTags{"Why*", "Band", "Album", ""});
    ASSERT_TRUE(ingestor_->process(formSettings()).ok());

    EXPECT_EQ(
        column("SELECT processed_path FROM songs ORDER BY original_path"),
        (std::vector<std::string>{stored("processed/Band/Album/Why_.opus"),
                                  // The digest of a clashing name is taken from the cleaned source path.
                                  stored("processed/Band/Album/Why__" +
                                         pathDigest8(stored("unprocessed/Album/second.mp3")) + ".opus")}));
    EXPECT_EQ(column("SELECT original_path FROM songs ORDER BY original_path"),
              (std::vector<std::string>{stored("unprocessed/Album/first.mp3"),
                                        stored("unprocessed/Album/second.mp3")}));
    EXPECT_EQ(column("SELECT DISTINCT cover_path FROM songs"),
              std::vector<std::string>{stored("processed/Band/Album/cover.webp")});
    EXPECT_EQ(column("SELECT file_path FROM pending_metadata"),
              std::vector<std::string>{stored("unprocessable/untitled.mp3")});
    for (const auto& path : column("SELECT processed_path FROM songs UNION ALL SELECT cover_path FROM songs "
                                   "UNION ALL SELECT file_path FROM pending_metadata"))
        EXPECT_TRUE(fs::exists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PathFormTest,
    ::testing::Values(FolderForms{"DotSlash", "./processed", "./unprocessed", "./unprocessable", false},
                      FolderForms{"Plain", "processed", "unprocessed", "unprocessable", false},
                      FolderForms{"TrailingAndDoubledSlashes", "processed/", ".//unprocessed//",
                                  "unprocessable/./", false},
                      FolderForms{"Absolute", "/processed", "/unprocessed", "/./unprocessable", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::ingest
