#include "media/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "support/file_operations.h"
#include "support/quote_text.h"
#include "support/unique_fd.h"

extern char** environ;

namespace auralcrate::media {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string errnoText(int err) {
    return support::systemErrorText(err);
}

Error lookupError(const std::string& name, const std::string& cause) {
    return internal("exec: " + support::quoteText(name) + ": " + cause);
}

// 0 when the path is a file that may be executed, otherwise the reason.
int executableProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (::access(path.c_str(), X_OK) != 0) return errno;
    return 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Owner of a started child: reaps it on every way out. A child still running
// when the owner goes away early (an exception while collecting output) is
// killed first, so no zombie and no orphan remain.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // Waits for the end and describes it; ok for exit status 0.
    Status wait() {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &status, 0);
        } while (rc < 0 && errno == EINTR);
        int err = errno;
        pid_ = -1;
        if (rc < 0) return internal("wait: " + errnoText(err));
        if (WIFEXITED(status)) {
            if (WEXITSTATUS(status) == 0) return {};
            return internal("exit status " + std::to_string(WEXITSTATUS(status)));
        }
        if (WIFSIGNALED(status)) {
            int sig = WTERMSIG(status);
            const char* description = sigdescr_np(sig);
            std::string text = description ? description : "signal " + std::to_string(sig);
            if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
                text[0] = static_cast<char>(text[0] - 'A' + 'a');
            if (WCOREDUMP(status)) text += " (core dumped)";
            return internal("signal: " + text);
        }
        return internal("exit status " + std::to_string(status));
    }

private:
    pid_t pid_;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return internal("pipe: " + errnoText(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads every open pipe until all of them report end of file.
Status drain(UniqueFd& first, std::string& firstOut, UniqueFd& second, std::string& secondOut) {
    char buffer[kReadChunk];
    while (first.valid() || second.valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        UniqueFd* owners[2];
        std::string* sinks[2];
        if (first.valid()) {
            fds[count] = {first.get(), POLLIN, 0};
            owners[count] = &first;
            sinks[count++] = &firstOut;
        }
        if (second.valid()) {
            fds[count] = {second.get(), POLLIN, 0};
            owners[count] = &second;
            sinks[count++] = &secondOut;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return internal("poll: " + errnoText(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                owners[i]->reset();
            }
        }
    }
    return {};
}

// Runs in the forked child, so only async-signal-safe calls: the standard
// streams, no other descriptor, default signal handling, and death with the
// thread that started it (that thread waits for the child, so a server killed
// mid-ingest takes its ffmpeg children along instead of leaving them to finish
// temporaries nobody removes).
[[noreturn]] void startChild(const std::string& path, char* const* argv, int outFd, int errFd, int reportFd,
                             pid_t parent) {
    auto fail = [&reportFd](int error) {
        [[maybe_unused]] ssize_t written = ::write(reportFd, &error, sizeof error);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the parent left before the request took hold

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0) fail(errno);
    if (::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
        ::dup2(errFd, STDERR_FILENO) < 0)
        fail(errno);
    // Only the three standard streams and the report pipe (closed by exec) stay.
    constexpr int kReportFd = STDERR_FILENO + 1;
    if (reportFd != kReportFd && ::dup2(reportFd, kReportFd) < 0) fail(errno);
    reportFd = kReportFd;
    if (::fcntl(reportFd, F_SETFD, FD_CLOEXEC) < 0) fail(errno);
    ::close_range(kReportFd + 1, ~0U, 0);

    // Default dispositions and no blocked signals, whatever the server's threads
    // block or ignore (an ignored SIGPIPE would otherwise survive exec).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(path.c_str(), argv, environ);
    fail(errno);
    ::_exit(127);
}

// The errno the child reported before exec, or 0 once exec closed the pipe.
int readExecError(int fd) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

Result<std::string> lookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        int problem = executableProblem(name);
        if (problem == 0) return name;
        if (problem == ENOENT || problem == ENOTDIR)
            return lookupError(name, "stat " + name + ": " + errnoText(problem));
        return lookupError(name, errnoText(problem));
    }
    const char* pathVariable = std::getenv("PATH");
    std::string_view remaining = pathVariable ? pathVariable : "";
    while (pathVariable != nullptr && !remaining.empty()) {
        std::size_t colon = remaining.find(':');
        std::string dir(remaining.substr(0, colon));
        remaining = colon == std::string_view::npos ? std::string_view{} : remaining.substr(colon + 1);
        if (dir.empty()) dir = ".";
        std::string candidate = joinPath(dir, name);
        if (executableProblem(candidate) != 0) continue;
        if (candidate[0] != '/') {
            return lookupError(name, "cannot run executable found relative to current directory");
        }
        return candidate;
    }
    return lookupError(name, "executable file not found in $PATH");
}

ProcessOutcome runProgram(const std::string& name, const std::vector<std::string>& args, Capture capture) {
    ProcessOutcome outcome;
    auto path = lookPath(name);
    if (!path) {
        outcome.status = path.error();
        return outcome;
    }

    auto outPipe = makePipe();
    if (!outPipe) {
        outcome.status = outPipe.error();
        return outcome;
    }
    Pipe errPipe;
    if (capture == Capture::Output) {
        auto made = makePipe();
        if (!made) {
            outcome.status = made.error();
            return outcome;
        }
        errPipe = std::move(*made);
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child tells why exec failed through this pipe; a successful exec
    // closes it unseen.
    auto execReport = makePipe();
    if (!execReport) {
        outcome.status = execReport.error();
        return outcome;
    }
    const int outTarget = outPipe->write.get();
    const int errTarget = capture == Capture::BothStreams ? outPipe->write.get() : errPipe.write.get();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.status = internal("fork/exec " + *path + ": " + errnoText(errno));
        return outcome;
    }
    if (pid == 0) startChild(*path, argv.data(), outTarget, errTarget, execReport->write.get(), parent);
    Child child(pid);
    outPipe->write.reset();
    errPipe.write.reset();
    execReport->write.reset();
    if (int execError = readExecError(execReport->read.get()); execError != 0) {
        outcome.status = internal("fork/exec " + *path + ": " + errnoText(execError));
        return outcome;  // the child's owner reaps it
    }

    Status drained = drain(outPipe->read, outcome.output, errPipe.read, outcome.errorOutput);
    if (!drained) {
        outcome.status = drained;  // the child's owner kills and reaps it
        return outcome;
    }
    outcome.status = child.wait();
    return outcome;
}

}  // namespace auralcrate::media
