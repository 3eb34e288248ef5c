/*
 * Runs small shell scripts through runProgram and lookPath and checks what comes back: captured
 * output, error texts, the descriptors a child inherits and the fate of a child whose parent is
 * killed. The fixture makes a scratch folder searchable, so a test writes a script there and
 * starts it by its bare name. Search path, current folder and child processes belong to the whole
 * test process, so tests that change them must put them back or collect them before they end.
 */
#include "media/process_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "support/unique_fd.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/stub_program.h"

namespace auralcrate::media {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::SearchPathGuard;

// Writes a shell script named `name` into dir.
void installScript(const ScratchDir& dir, const std::string& name, const std::string& body) {
    fs::path program = dir.path() / name;
    testsupport::writeFile(program, "#!/bin/sh\n" + body);
    // The kernel follows a script's #! line only if the file has an execute bit. owner_all
    // replaces the old mode: read, write and execute for the owner, nothing for others.
    fs::permissions(program, fs::perms::owner_all);
}

// With WNOHANG, waitpid returns at once: 0 while a child still runs, the pid of a child that has
// ended (which also reaps it), or -1 with ECHILD when there is no child at all. That last answer
// alone gives false, so a program left running is caught as well as a zombie.
bool hasUnreapedChild() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    // Must stay above path, whose initializer reads it; destruction runs the other way, so the
    // guard goes before the folder.
    ScratchDir dir;
    SearchPathGuard path{dir.path()};
};

// Running, that is: neither gone nor a zombie left for a reaper that may
// never come (a container's first process need not reap).
bool processRuns(pid_t pid) {
    std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so the search is
    // for the last one. In "42 (linger) S 1" it is at index 10 and the state letter at 12. Text
    // without a ')' counts as not running.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A child of a server that is killed outright (no destructor runs) must not
// live on: the kernel ends it with its parent. The server starts its programs
// from worker threads, and the kernel ties the end to the thread that forked,
// so the runner is tried from the main thread and from a worker.
enum class Starter { MainThread, WorkerThread };

void PrintTo(Starter starter, std::ostream* out) {
    *out << (starter == Starter::MainThread ? "main thread" : "worker thread");
}

class ChildOfKilledParentTest : public ProcessRunnerTest, public ::testing::WithParamInterface<Starter> {};

// Three processes take part: the test, a forked server, and the program that the server starts
// through runProgram. The test learns the program's pid from a file, kills the server and then
// watches that pid.
TEST_P(ChildOfKilledParentTest, DiesWithIt) {
    const std::string pidFile = (dir.path() / "child.pid").string();
    // exec replaces the shell but keeps its pid, so the number written by echo $$ is also that of
    // the sleep.
    installScript(dir, "linger", "echo $$ > '" + pidFile + "'\nexec sleep 30\n");
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    // The copy must not return into the test framework, or it would go on running tests beside the
    // original. It leaves through _exit, which also skips exit handlers.
    if (server == 0) {
        if (GetParam() == Starter::WorkerThread) {
            std::thread worker([] { runProgram("linger", {}, Capture::Output); });
            worker.join();
        } else {
            runProgram("linger", {}, Capture::Output);
        }
        ::_exit(0);
    }
    pid_t child = 0;
    // Up to 500 looks, 10 ms apart: about five seconds for the script to start.
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::string text = testsupport::readFile(pidFile);
        // The final newline shows that the number is complete. Reading "12" out of a half-written
        // "1234\n" would point the test, and its kill, at a stranger's process.
        if (!text.empty() && text.back() == '\n') child = static_cast<pid_t>(std::stol(text));
        if (child == 0) ::usleep(10'000);
    }
    ASSERT_GT(child, 0) << "the program never started";
    ASSERT_TRUE(processRuns(child));
    ::kill(server, SIGKILL);
    // Collects the server first, so the wait for the child starts when the parent is certainly
    // dead.
    int status = 0;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    bool gone = false;
    // The child's end is not simultaneous with its parent's, so it too gets about five seconds.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !processRuns(child);
        if (!gone) ::usleep(10'000);
    }
    EXPECT_TRUE(gone) << "pid " << child << " outlived its parent";
    // On failure, the sleeping program would otherwise stay around for the rest of its 30 seconds.
    if (!gone) ::kill(child, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Starters, ChildOfKilledParentTest,
                         ::testing::Values(Starter::MainThread, Starter::WorkerThread), [](const auto& info) {
                             return info.param == Starter::MainThread ? "MainThread" : "WorkerThread";
                         });

TEST_F(ProcessRunnerTest, KeepsTheStreamsApartOrMergesThemInOrder) {
    installScript(dir, "talk", "echo out1; echo err1 >&2; echo out2\n");
    auto apart = runProgram("talk", {}, Capture::Output);
    ASSERT_TRUE(apart.status.ok()) << apart.status.error().message;
    EXPECT_EQ(apart.output, "out1\nout2\n");
    EXPECT_EQ(apart.errorOutput, "err1\n");

    // Two separate pipes could not tell a reader that err1 came between out1 and out2, so this
    // order needs both streams to share one.
    auto merged = runProgram("talk", {}, Capture::BothStreams);
    ASSERT_TRUE(merged.status.ok());
    EXPECT_EQ(merged.output, "out1\nerr1\nout2\n");
    EXPECT_EQ(merged.errorOutput, "");
}

TEST_F(ProcessRunnerTest, PassesEveryArgumentVerbatimWithoutAShell) {
    installScript(dir, "args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // A shell would change several of these: $HOME would expand, the semicolon would start a
    // command and the empty text would vanish. The brackets printed by the script show where an
    // argument begins and ends, so the empty one appears as [].
    std::vector<std::string> args = {"-i", "a b", "it's \"q\"", "$HOME", "; rm -rf /", "", "ünï"};
    auto run = runProgram("args", args, Capture::Output);
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output, "[-i]\n[a b]\n[it's \"q\"]\n[$HOME]\n[; rm -rf /]\n[]\n[ünï]\n");
}

struct EndCase {
    std::string body;
    std::string error;
};

class ProcessEndTest : public ProcessRunnerTest, public ::testing::WithParamInterface<EndCase> {};

// A failed run still hands over what the program wrote before its end, and the child has been
// reaped by the time runProgram returns.
TEST_P(ProcessEndTest, ReportsHowTheProgramEnded) {
    installScript(dir, "end", GetParam().body);
    auto run = runProgram("end", {}, Capture::BothStreams);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().message, GetParam().error);
    EXPECT_EQ(run.output, "partial\n");
    EXPECT_FALSE(hasUnreapedChild());
}

// 255 is the largest status an exit can carry. The kill lines make the script signal itself, and
// such an end is reported by the signal's name, not as an exit status.
INSTANTIATE_TEST_SUITE_P(Endings, ProcessEndTest,
                         ::testing::Values(EndCase{"echo partial; exit 1\n", "exit status 1"},
                                           EndCase{"echo partial; exit 255\n", "exit status 255"},
                                           EndCase{"echo partial; kill -KILL $$\n", "signal: killed"},
                                           EndCase{"echo partial; kill -TERM $$\n", "signal: terminated"}));

TEST_F(ProcessRunnerTest, MissingProgramIsAStartError) {
    auto run = runProgram("auralcrate-no-such-program", {}, Capture::BothStreams);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().message,
              "exec: \"auralcrate-no-such-program\": executable file not found in $PATH");
}

TEST_F(ProcessRunnerTest, FileThatCannotBeExecutedIsAStartError) {
    // The file has an execute bit and the ELF magic but no valid header, so it is found and then
    // refused by exec. The literal is in two pieces because a \x escape takes all hex digits that
    // follow, and the E would be one.
    testsupport::writeFile(dir.path() / "garbage",
                           "\x7f"
                           "ELF not really");
    fs::permissions(dir.path() / "garbage", fs::perms::owner_all);
    auto run = runProgram("garbage", {}, Capture::BothStreams);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().message, "fork/exec " + dir.file("garbage") + ": exec format error");
    EXPECT_FALSE(hasUnreapedChild());
}

TEST_F(ProcessRunnerTest, DrainsLargeOutputOnBothPipesWithoutBlocking) {
    // Far more than a pipe holds, written to standard error first: a runner that
    // read standard output to its end before standard error would hang here.
    installScript(dir, "flood", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero\n");
    auto run = runProgram("flood", {}, Capture::Output);
    ASSERT_TRUE(run.status.ok());
    // The two sizes differ, so swapped streams would show.
    EXPECT_EQ(run.output.size(), 2000000u);
    EXPECT_EQ(run.errorOutput.size(), 3000000u);
}

TEST_F(ProcessRunnerTest, ChildGetsEmptyInputAndOnlyTheStandardDescriptors) {
    // A descriptor the server opened without close-on-exec must not leak.
    UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked.valid());
    // cat ends at once only if its input is empty; with an inherited terminal it would wait.
    installScript(dir, "inspect", "cat; ls /proc/self/fd\n");
    auto run = runProgram("inspect", {}, Capture::Output);
    ASSERT_TRUE(run.status.ok());
    // `ls` itself holds one more descriptor for the directory it lists.
    EXPECT_EQ(run.output, "0\n1\n2\n3\n");
}

TEST_F(ProcessRunnerTest, LookPathSearchesTheFoldersInOrder) {
    ScratchDir second;
    installScript(second, "tool", "exit 0\n");
    SearchPathGuard both(dir.path().string() + ":" + second.path().string());
    auto found = lookPath("tool");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, second.file("tool"));

    // The same name now exists in both folders and the earlier one wins, which also shows that the
    // previous answer was not remembered.
    installScript(dir, "tool", "exit 0\n");
    EXPECT_EQ(*lookPath("tool"), dir.file("tool"));

    // Folders normally carry execute bits too, so the mode alone does not make something a
    // program.
    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(lookPath("folder").ok());
}

TEST_F(ProcessRunnerTest, LookPathRefusesRelativeFoldersAndReportsPathsAsGiven) {
    installScript(dir, "here", "exit 0\n");
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    SearchPathGuard relative(".");
    auto relativeHit = lookPath("here");
    auto direct = lookPath("./here");
    auto missing = lookPath("./absent");
    // The current folder is restored before the assertions, because a failing ASSERT returns from
    // the test at once. A name with a slash bypasses the search path and comes back as given,
    // while a bare name found through "." is refused.
    fs::current_path(saved);

    ASSERT_FALSE(relativeHit.ok());
    EXPECT_EQ(relativeHit.error().message,
              "exec: \"here\": cannot run executable found relative to current directory");
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(*direct, "./here");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "exec: \"./absent\": stat ./absent: no such file or directory");
}

}  // namespace
}  // namespace auralcrate::media
