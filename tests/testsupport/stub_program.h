// Stand-ins for outside programs: a small shell script placed first on the
// search path that records its arguments and answers with canned output.
#pragma once

#include "testsupport/scratch_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace auralcrate::testsupport {

struct StubBehaviour {
    std::string standardOutput;
    std::string standardError;
    int exitCode = 0;
    // Shell lines run after the output is printed; "$last" holds the last argument.
    std::string script;
};

// Puts a folder first on PATH (or makes it the only one) for the guard's
// lifetime and restores PATH after.
class SearchPathGuard {
public:
    enum class Mode { Prepend, Replace };
    explicit SearchPathGuard(const std::filesystem::path& first, Mode mode = Mode::Prepend);
    ~SearchPathGuard();
    SearchPathGuard(const SearchPathGuard&) = delete;
    SearchPathGuard& operator=(const SearchPathGuard&) = delete;

private:
    std::string saved_;
    bool hadPath_;
};

// Writes an executable named `name` into dir that stores its arguments and
// then behaves as told. Calling it again replaces the behaviour.
void installStub(const std::filesystem::path& dir, const std::string& name, const StubBehaviour& behaviour);

// The arguments of the stub's latest run (empty when it never ran).
std::vector<std::string> stubArguments(const std::filesystem::path& dir, const std::string& name);

}  // namespace auralcrate::testsupport
