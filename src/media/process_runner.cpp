#include "media/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// What the child needs, prepared by the parent: the child may not allocate.
struct ChildStart {
    const char* path;
    char* const* argv;
    int outFd;
    int errFd;
    int reportFd;
    pid_t parent;
};

// The child's code below runs while it shares the parent's memory (see
// spawnChild): raw system calls only, no allocation, no library state and no
// sanitizer hooks that could write into the parent's memory. The one shared
// thing it may write is errno, which the waiting thread does not read after a
// successful clone.
#define AURALCRATE_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

// A system call's result, or -errno.
AURALCRATE_CHILD_CODE long childCall(long result) {
    return result == -1 ? -static_cast<long>(errno) : result;
}

// Reports the failed step's errno through the pipe and ends the child.
[[noreturn]] AURALCRATE_CHILD_CODE void childFail(int reportFd, long result) {
    int error = static_cast<int>(-result);
    ::syscall(SYS_write, reportFd, &error, sizeof error);
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// Puts `from` in place of `to` for the program; a descriptor already in place
// just has to survive exec.
AURALCRATE_CHILD_CODE long childMove(long from, int to) {
    if (from == to) return childCall(::syscall(SYS_fcntl, to, F_SETFD, 0));
    return childCall(::syscall(SYS_dup3, from, to, 0));
}

// The kernel's form of sigaction: the child has its own table of handlers,
// while the library's bookkeeping of them lives in the shared memory.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};
constexpr long kKernelSigsetBytes = sizeof(std::uint64_t);

// The child: keeps the standard streams and no other descriptor, resets every
// signal to its default and unblocks them all (an ignored SIGPIPE would
// otherwise survive exec), and dies with the thread that started it (that
// thread waits for the child, so a server killed mid-ingest takes its ffmpeg
// children along instead of leaving them to finish temporaries nobody removes).
AURALCRATE_CHILD_CODE int startChild(void* argument) {
    const ChildStart& start = *static_cast<const ChildStart*>(argument);
    int reportFd = start.reportFd;
    if (long rc = childCall(::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0)); rc < 0)
        childFail(reportFd, rc);
    // The parent left before the request took hold.
    if (::syscall(SYS_getppid) != start.parent) ::syscall(SYS_exit_group, 127);

    const long devNull = childCall(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull < 0) childFail(reportFd, devNull);
    if (long rc = childMove(devNull, STDIN_FILENO); rc < 0) childFail(reportFd, rc);
    if (long rc = childMove(start.outFd, STDOUT_FILENO); rc < 0) childFail(reportFd, rc);
    if (long rc = childMove(start.errFd, STDERR_FILENO); rc < 0) childFail(reportFd, rc);
    // Only the three standard streams and the report pipe (closed by exec) stay.
    constexpr int kReportFd = STDERR_FILENO + 1;
    if (reportFd != kReportFd) {
        if (long rc = childCall(::syscall(SYS_dup3, reportFd, kReportFd, O_CLOEXEC)); rc < 0)
            childFail(reportFd, rc);
        reportFd = kReportFd;
    }
    ::syscall(SYS_close_range, kReportFd + 1, ~0U, 0);

    const KernelSigaction defaults{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < NSIG; ++sig)
        ::syscall(SYS_rt_sigaction, sig, &defaults, nullptr, kKernelSigsetBytes);
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSigsetBytes);

    childFail(reportFd, childCall(::syscall(SYS_execve, start.path, start.argv, environ)));
}

#undef AURALCRATE_CHILD_CODE

// The child's stack: it runs only the few calls above before exec.
constexpr std::size_t kChildStackBytes = 64 * 1024;

// Starts the child with clone(CLONE_VM | CLONE_VFORK): it borrows the parent's
// memory until exec, as posix_spawn does. A fork would copy the page tables of
// the whole server and mark every page copy-on-write; each of its many threads
// (event streams, I/O, handlers) would then fault on its next writes, and a
// fork holds the memory map locked while it copies, stalling every thread that
// faults meanwhile. Only the calling thread waits, until the child has exec'd.
// All signals are blocked around the clone so that no handler of the server
// runs in the child on the shared memory before the child resets them.
// Returns the child's pid, or -errno.
pid_t spawnChild(ChildStart& start) {
    void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -errno;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::clone(startChild, static_cast<char*>(stack) + kChildStackBytes,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kChildStackBytes);
    return pid < 0 ? -cloneError : pid;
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
    ChildStart start{path->c_str(), argv.data(), outTarget, errTarget, execReport->write.get(), ::getpid()};
    const pid_t pid = spawnChild(start);
    if (pid < 0) {
        outcome.status = internal("fork/exec " + *path + ": " + errnoText(-pid));
        return outcome;
    }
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
