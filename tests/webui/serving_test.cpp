// The web client as a browser meets it: the real application over HTTP, once
// with the compiled-in client and once with a folder on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/http_client.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/test_app.h"
#include "webui/embedded_files.h"

namespace auralcrate::webui {
namespace {

namespace fs = std::filesystem;
using testsupport::HttpClient;
using testsupport::HttpResponse;

// Which client the application serves. Each TEST_P below runs once per value.
enum class Mode { Embedded, Disk };

// The disk folder lies inside the application's working directory, beside
// auralcrate.db, so that a path escaping the folder would find a real file.
constexpr const char* kDiskFolder = "webroot";
constexpr const char* kDiskShell = "<!doctype html><title>disk shell</title><div id=\"root\"></div>\n";

// Lays out a small client with a file for each content type the tests ask for, plus a file outside
// the tree. It is passed as the beforeStart hook and runs in both modes.
void writeDiskClient(const fs::path& workDir) {
    const fs::path root = workDir / kDiskFolder;
    testsupport::writeFile(root / "index.html", kDiskShell);
    testsupport::writeFile(root / "assets/app-1.js", "console.log(1);\n");
    testsupport::writeFile(root / "assets/app-1.css", "body{}\n");
    testsupport::writeFile(root / "manifest.webmanifest", "{}\n");
    testsupport::writeFile(root / "sw.js", "self.addEventListener('fetch', () => {});\n");
    testsupport::writeFile(root / "icons/icon-192.png", "\x89PNG\r\n\x1a\n");
    testsupport::writeFile(workDir / "secret.txt", "outside the tree\n");
    // The link lies inside the tree but its target does not, so a check of the path text alone
    // would let it through. The route table expects the page shell for /leak.txt.
    fs::create_symlink(workDir / "secret.txt", root / "leak.txt");
}

// Looks for an exact path without a leading slash. An unknown path gives an empty string, the same
// as an empty file would.
std::string embeddedFile(std::string_view path) {
    for (const EmbeddedFile& file : embeddedFiles()) {
        if (file.path == path) return std::string(file.data);
    }
    return {};
}

// The first embedded file below assets/ with the given extension.
std::string embeddedAsset(std::string_view extension) {
    for (const EmbeddedFile& file : embeddedFiles()) {
        if (file.path.starts_with("assets/") && file.path.ends_with(extension))
            return "/" + std::string(file.path);
    }
    return {};
}

// Starts the application for each test and supplies what the current mode should serve: in Disk
// mode the constants and names from writeDiskClient, in Embedded mode whatever the compiled-in
// table holds. The tests can then state one expectation for both modes.
class ServingTest : public ::testing::TestWithParam<Mode> {
protected:
    ServingTest()
        : app_(testsupport::TestAppOptions{
              .beforeStart = [](const fs::path& dir) { writeDiskClient(dir); },
              .clock = nullptr,
              .adjust =
                  [](app::AppOptions& options) {
                      // gtest sets the parameter before it constructs the fixture, so GetParam()
                      // already works here. The folder exists in both modes and only this option
                      // selects it, so Embedded runs with an unused client beside it.
                      if (GetParam() == Mode::Disk) options.webClientDirectory = kDiskFolder;
                  },
          }) {}

    std::string shell() const { return GetParam() == Mode::Disk ? kDiskShell : embeddedFile("index.html"); }
    std::string scriptPath() const {
        return GetParam() == Mode::Disk ? "/assets/app-1.js" : embeddedAsset(".js");
    }
    std::string stylesheetPath() const {
        return GetParam() == Mode::Disk ? "/assets/app-1.css" : embeddedAsset(".css");
    }

    // Returns the very client that registered, because the session cases depend on it. The check
    // is an EXPECT since ASSERT needs a function returning void.
    HttpClient signedIn() {
        HttpClient client = app_.client();
        auto reply =
            client.post("/api/auth/register", nlohmann::json{{"username", "admin"}, {"password", "secret1"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return client;
    }

    testsupport::TestApp app_;
};

// How much is checked beyond the status: Shell compares the body and headers, NotFoundText the
// body, and Status nothing more. The checks for leaked content apply to all three.
enum class Expect { Shell, Status, NotFoundText };

struct RouteCase {
    const char* method;
    const char* path;
    bool withSession;
    int status;
    Expect expect;
};

// The rows show which rule wins. A path starting with api in either letter case needs a session
// before it can get its 404, a folder such as /assets answers 403, and other GET paths without a
// file get the shell, including those that try to climb out of the tree.
TEST_P(ServingTest, MethodAndPathTable) {
    // The Shell rows compare against this text, so an empty one would prove nothing.
    ASSERT_FALSE(shell().empty());
    HttpClient anonymous = app_.client();
    HttpClient member = signedIn();
    const RouteCase cases[] = {
        {"GET", "/", false, 200, Expect::Shell},
        {"GET", "/index.html", false, 200, Expect::Shell},
        {"GET", "/library", false, 200, Expect::Shell},
        {"GET", "/playlist/abc/", false, 200, Expect::Shell},
        {"GET", "/assets", false, 403, Expect::Status},
        {"GET", "/assets/", false, 403, Expect::Status},
        {"GET", "/assets/missing.js", false, 200, Expect::Shell},
        {"POST", "/library", false, 404, Expect::NotFoundText},
        {"HEAD", "/library", false, 404, Expect::Status},
        {"GET", "/api/nope", false, 401, Expect::Status},
        {"GET", "/api/nope", true, 404, Expect::NotFoundText},
        {"GET", "/apix", false, 401, Expect::Status},
        {"GET", "/apix", true, 404, Expect::NotFoundText},
        {"GET", "/API/x", false, 401, Expect::Status},
        {"GET", "/API/x", true, 404, Expect::NotFoundText},
        {"GET", "/..%2fauralcrate.db", false, 200, Expect::Shell},
        {"GET", "/%2e%2e/x", false, 200, Expect::Shell},
        {"GET", "/%2e%2e/auralcrate.db", false, 200, Expect::Shell},
        {"GET", "/leak.txt", false, 200, Expect::Shell},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + (c.withSession ? " (signed in)" : ""));
        HttpClient& client = c.withSession ? member : anonymous;
        HttpResponse reply = client.request(c.method, c.path);
        EXPECT_EQ(reply.status, c.status);
        if (c.expect == Expect::Shell) {
            EXPECT_EQ(reply.body, shell());
            EXPECT_EQ(reply.header("Content-Type").rfind("text/html", 0), 0u) << reply.header("Content-Type");
            EXPECT_FALSE(reply.hasHeader("Cache-Control"));
        }
        if (c.expect == Expect::NotFoundText) {
            // Method and path come back exactly as sent, so POST to /library reads "Cannot POST
            // /library".
            EXPECT_EQ(reply.body, std::string("Cannot ") + c.method + " " + c.path);
        }
        // The first text is the content of secret.txt, and the second is how an SQLite database
        // file such as auralcrate.db begins. Neither may show up, whatever the row expects.
        EXPECT_EQ(reply.body.find("outside the tree"), std::string::npos);
        EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos);
    }
}

TEST_P(ServingTest, HeadAnswersTheLengthWithoutBody) {
    HttpClient client = app_.client();
    // This path names a file, so HEAD succeeds, whereas the table above expects 404 for HEAD on
    // the client route /library.
    HttpResponse reply = client.head("/index.html");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(shell().size()));
    EXPECT_TRUE(reply.body.empty());
}

TEST_P(ServingTest, ContentTypesComeFromTheExtension) {
    HttpClient client = app_.client();
    const std::pair<std::string, std::string> cases[] = {
        {scriptPath(), "text/javascript"},
        {stylesheetPath(), "text/css"},
        {"/manifest.webmanifest", "application/manifest+json"},
        // A service worker served under another type is refused by the browser.
        {"/sw.js", "text/javascript"},
        {"/icons/icon-192.png", "image/png"},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        // embeddedAsset gives an empty path when no asset has the extension. Stopping here also
        // keeps substr(1) below from throwing on an empty string.
        ASSERT_FALSE(path.empty());
        HttpResponse reply = client.get(path);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), type);
        EXPECT_FALSE(reply.hasHeader("Cache-Control"));
        if (GetParam() == Mode::Embedded) {
            // Table paths have no leading slash, so /sw.js is looked up as sw.js.
            EXPECT_EQ(reply.body, embeddedFile(path.substr(1)));
        }
    }
}

TEST_P(ServingTest, LastModifiedOnlyForFilesFromDisk) {
    HttpClient client = app_.client();
    HttpResponse reply = client.get(scriptPath());
    EXPECT_EQ(reply.status, 200);
    // Comparing two booleans tests both directions: the header must be present in Disk mode and
    // absent in Embedded mode.
    EXPECT_EQ(reply.hasHeader("Last-Modified"), GetParam() == Mode::Disk);
    // The page shell of a client route never carries cache headers.
    HttpResponse shellReply = client.get("/library");
    EXPECT_FALSE(shellReply.hasHeader("Last-Modified"));
}

// The name generator makes test names end in Embedded or Disk instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Modes, ServingTest, ::testing::Values(Mode::Embedded, Mode::Disk),
                         [](const auto& info) { return info.param == Mode::Disk ? "Disk" : "Embedded"; });

}  // namespace
}  // namespace auralcrate::webui
