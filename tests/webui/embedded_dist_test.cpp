// The executable carries exactly the built client: every file of
// frontend/dist, byte for byte, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testsupport/scratch_dir.h"
#include "webui/embedded_files.h"

namespace auralcrate::webui {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedDistTest, EmbeddedBytesEqualDist) {
    const fs::path dist = AURALCRATE_WEB_DIST;
    // Stops before the walk, whose iterator throws when the folder does not exist.
    ASSERT_TRUE(fs::is_regular_file(dist / "index.html")) << "the client is not built in " << dist;
    std::map<std::string, std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) {
            // Keys are relative and use forward slashes on every platform, so that they can be
            // looked up among the embedded paths.
            onDisk[fs::relative(entry.path(), dist).generic_string()] = testsupport::readFile(entry.path());
        }
    }
    std::map<std::string, std::string> embedded;
    for (const EmbeddedFile& file : embeddedFiles())
        embedded[std::string(file.path)] = std::string(file.data);
    // Equal counts, together with the loop finding each disk path, rule out an extra entry: if 5
    // keys on disk are all found among 5 embedded keys, no sixth can be there.
    EXPECT_EQ(embedded.size(), onDisk.size());
    for (const auto& [path, bytes] : onDisk) {
        auto found = embedded.find(path);
        ASSERT_NE(found, embedded.end()) << path << " is not embedded";
        // Comparing inside EXPECT_TRUE makes a mismatch print the path instead of two whole file
        // contents.
        EXPECT_TRUE(found->second == bytes) << path << " differs";
    }
}

TEST(EmbeddedDistTest, HoldsTheFilesTheServerNames) {
    // Each name starts as false and is flipped when the table holds it, so a missing file is
    // reported by its own path.
    std::map<std::string, bool> wanted = {{"index.html", false},
                                          {"manifest.webmanifest", false},
                                          {"sw.js", false},
                                          {"icons/icon-192.png", false},
                                          {"icons/icon-512.png", false}};
    // Script and stylesheet are matched by folder and extension, so the test does not depend on
    // their exact names.
    bool hasScript = false;
    bool hasStylesheet = false;
    for (const EmbeddedFile& file : embeddedFiles()) {
        if (auto it = wanted.find(std::string(file.path)); it != wanted.end()) it->second = true;
        hasScript = hasScript || (file.path.starts_with("assets/") && file.path.ends_with(".js"));
        hasStylesheet = hasStylesheet || (file.path.starts_with("assets/") && file.path.ends_with(".css"));
    }
    for (const auto& [path, found] : wanted) EXPECT_TRUE(found) << path;
    EXPECT_TRUE(hasScript);
    EXPECT_TRUE(hasStylesheet);
}

}  // namespace
}  // namespace auralcrate::webui
