// The one place where the server starts outside programs (ffmpeg, ffprobe).
//
// A program is looked up on the search path at the moment of the call and run
// with an argument vector, never through a shell, so no byte of an argument is
// ever interpreted. Standard input is /dev/null; the output is captured in memory
// while the child runs (both pipes are drained together, so a chatty child never
// blocks on a full pipe); the child is always reaped. There is no time limit:
// callers bound how many programs run at once. A child dies with the thread
// that started it, which waits for it, so a server killed outright leaves no
// program running (the kernel sends it SIGKILL); and it is started without
// copying the server's memory, so starting one costs the server's other
// threads nothing.
#pragma once

#include <string>
#include <vector>

#include "support/result.h"

namespace auralcrate::media {

enum class Capture {
    // Standard output only; standard error is kept apart in `errorOutput`.
    Output,
    // Standard output and standard error into one text, in the order written.
    BothStreams,
};

struct ProcessOutcome {
    std::string output;
    std::string errorOutput;
    // Success, or the run error as the callers' messages quote it: "exit status 1",
    // "signal: killed", `exec: "ffmpeg": executable file not found in $PATH`,
    // "fork/exec /usr/bin/ffmpeg: permission denied".
    Status status;
};

// The path of the executable the name refers to: a name containing "/" is
// checked as it stands, any other name is searched in the directories of PATH.
// A match in a relative PATH entry is refused, so a file that happens to lie in
// the working directory is never run by surprise.
Result<std::string> lookPath(const std::string& name);

// Runs the program found by lookPath(name) with the arguments (argv[0] is the
// name itself) in the process's working directory and environment, and waits
// for it to end.
ProcessOutcome runProgram(const std::string& name, const std::vector<std::string>& args, Capture capture);

}  // namespace auralcrate::media
