// A build whose compiled-in tree lacks the page shell serves ./frontend/dist
// from the working directory, and says so.
#include <gtest/gtest.h>

#include <string>

#include "http/router.h"
#include "testsupport/captured_log.h"
#include "testsupport/scratch_dir.h"
#include "webui/embed_fixture.h"
#include "webui/web_client.h"

namespace auralcrate::webui {
namespace {

http::Request get(const std::string& path) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    // The same text goes into all the path fields, which suits the plain paths used here, without
    // a query or percent escapes.
    request.rawPath = path;
    request.path = path;
    return request;
}

// Moves the process into a folder for one scope and back again, also when an ASSERT returns early.
// The working directory belongs to the whole process, so two of these must be nested, not
// overlapped across threads.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(FallbackFolderTest, UnusableEmbeddedTreeServesFrontendDist) {
    testsupport::ScratchDir dir;
    dir.write("frontend/dist/index.html", "disk shell");
    dir.write("frontend/dist/assets/a.js", "1;");
    // Declared after dir and therefore destroyed first: the process has left the scratch folder by
    // the time dir goes away.
    WorkingDirectory inside(dir.path());
    testsupport::CapturedLog log;
    http::Router router;
    // The fixture table holds no index.html.
    registerWebClient(router, "", fixture::embeddedFiles());

    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Warning: could not load embedded frontend: ", 0), 0u) << log.lines()[0];
    http::Request script = get("/assets/a.js");
    EXPECT_EQ(router.dispatch(script).status, 200);
    // No file called library was written, so this client route has to be answered with the page
    // shell from disk.
    http::Request route = get("/library");
    http::Response shell = router.dispatch(route);
    EXPECT_EQ(shell.status, 200);
    EXPECT_EQ(shell.body, "disk shell");
}

TEST(FallbackFolderTest, MissingFolderEndsInNotFound) {
    testsupport::ScratchDir dir;
    WorkingDirectory inside(dir.path());
    testsupport::CapturedLog log;
    http::Router router;
    // Nothing was written to the folder, so neither the table nor the disk offers an index.html,
    // and even the shell's own paths end in 404.
    registerWebClient(router, "", fixture::embeddedFiles());
    for (const char* path : {"/", "/index.html", "/library"}) {
        http::Request request = get(path);
        EXPECT_EQ(router.dispatch(request).status, 404) << path;
    }
}

}  // namespace
}  // namespace auralcrate::webui
