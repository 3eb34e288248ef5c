// The start-up of the application: its order, its log lines and its failures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "app/application.h"
#include "db/migrations/migrations.h"
#include "db/open.h"
#include "testsupport/captured_log.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/test_app.h"

namespace auralcrate::app {
namespace {

// Gives the position of the first line equal to the whole text, or -1 when there is none. The
// signed type keeps "absent" apart from position 0.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

TEST(Startup, LogsItsStepsInOrderAndServes) {
    // Must exist before the application: the start-up lines are written while TestApp is being
    // constructed.
    testsupport::CapturedLog log;
    testsupport::TestApp app;
    auto lines = log.lines();
    auto starting = indexOf(lines, "Auralcrate server starting...");
    auto migrations = indexOf(lines, "Running DB migrations");
    auto listening = indexOf(lines, "Server starting on :0");
    // Only this index needs a check against -1. Once it is 0 or more, a missing migrations or
    // listening line (-1) fails the comparisons below.
    ASSERT_GE(starting, 0);
    EXPECT_LT(starting, migrations);
    EXPECT_LT(migrations, listening);
    EXPECT_EQ(starting, 0);
    EXPECT_TRUE(std::filesystem::exists(app.dir() / "auralcrate.db"));
    EXPECT_EQ(app.client().get("/api/info").status, 200);
}

TEST(Startup, ADatabaseThatCannotBeOpenedEndsTheStartWithStatus1) {
    testsupport::CapturedLog log;
    testsupport::ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "auralcrate.db");  // a folder where the file should be
    // The current directory belongs to the whole process. It is put back after run(), so that a
    // change made there does not carry over into later tests.
    auto previous = std::filesystem::current_path();
    AppOptions options;
    options.workingDirectory = dir.path();
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    Application application(options);
    EXPECT_EQ(application.run(), 1);
    std::filesystem::current_path(previous);

    auto lines = log.lines();
    // Exactly two lines: the start stops at the database, so no listening line may follow.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Auralcrate server starting...");
    EXPECT_EQ(lines[1].rfind("failed to open database: ", 0), 0u) << lines[1];
}

TEST(Startup, ADatabaseOfANewerVersionEndsTheStartWithStatus1AndStaysAsItWas) {
    testsupport::ScratchDir dir;
    const std::string file = (dir.path() / "auralcrate.db").string();
    // Three past the last known migration, so the two numbers in the message differ: with a last
    // version of 12, the row says 15 and the message "knows up to 12".
    const std::int64_t newer = db::migrations::all().back().version + 3;
    {
        // Opening creates the schema. The block lets the handle go before the file is read, so
        // this test no longer has the database open when it takes the bytes to compare.
        auto db = db::open(file);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(
            (*db)->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, 1)", {newer}).ok());
    }
    const std::string before = testsupport::readFile(file);
    // Capturing starts only now, because the log is compared as a whole below and must not hold
    // lines from the opening above.
    testsupport::CapturedLog log;
    auto previous = std::filesystem::current_path();
    AppOptions options;
    options.workingDirectory = dir.path();
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    Application application(options);
    EXPECT_EQ(application.run(), 1);
    std::filesystem::current_path(previous);

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "Auralcrate server starting...",
                  "failed to open database: the database was written by a newer version: its schema is at "
                  "version " +
                      std::to_string(newer) + ", this version knows up to " + std::to_string(newer - 3)}));
    // Compared byte for byte: the refused start must leave the file's contents alone.
    EXPECT_EQ(testsupport::readFile(file), before);
}

TEST(Startup, APortInUseEndsTheStartWithStatus1) {
    // Started before the capture, so its own start-up lines stay out of the log that is checked.
    testsupport::TestApp first;
    testsupport::CapturedLog log;
    testsupport::ScratchDir dir;
    auto previous = std::filesystem::current_path();
    AppOptions options;
    options.workingDirectory = dir.path();
    options.bindAddress = "127.0.0.1";
    options.port = first.port();
    Application second(options);
    EXPECT_EQ(second.run(), 1);
    std::filesystem::current_path(previous);

    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // Read from the end, since this start gets past its database and logs other lines first. The
    // listening line comes before the attempt to bind, so the failure follows it.
    EXPECT_EQ(lines[lines.size() - 2], "Server starting on :" + std::to_string(first.port()));
    EXPECT_EQ(lines.back(), "failed to start server: listen tcp4 127.0.0.1:" + std::to_string(first.port()) +
                                ": bind: Address already in use");
    EXPECT_EQ(first.client().get("/api/info").status, 200);  // the first one is untouched
}

// `auralcrate | head -1`: the reader of the log goes while the server starts.
TEST(Startup, ALogPipeWithoutAReaderDoesNotEndTheProcess) {
    testsupport::ScratchDir dir;
    // The start runs in a child because SIGPIPE would end the process it hits. Here that becomes a
    // status the parent can read, and the test run goes on.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Whatever earlier tests in this process set, the child starts as a
        // fresh process does: SIGPIPE kills.
        std::signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (pipe(fds) != 0) _exit(4);
        // The pipe was made after the fork, so the child holds its only read end. With that
        // closed, a write to stdout or stderr raises SIGPIPE, or fails with EPIPE if the signal is
        // ignored.
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        AppOptions options;
        options.workingDirectory = dir.path();
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        Application application(options);
        // _exit skips the exit handlers and static destructors copied from the test process.
        // Status 0 means started, 3 a failed start and 4 that no pipe could be made.
        _exit(application.start().ok() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked first, because WEXITSTATUS has a meaning only for a child that exited by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace auralcrate::app
