/*
 * Puts fake programs in a folder and makes PATH lead to them. installStub() writes a shell script
 * plus hidden files with its canned output; each run of the script saves its arguments in another
 * hidden file, which stubArguments() reads back. PATH belongs to the whole process, so nested
 * guards must end in reverse order.
 */
#include "testsupport/stub_program.h"

#include <cstdlib>

#include "testsupport/scratch_dir.h"

namespace auralcrate::testsupport {
namespace fs = std::filesystem;

SearchPathGuard::SearchPathGuard(const fs::path& first, Mode mode) {
    const char* current = std::getenv("PATH");
    hadPath_ = current != nullptr;
    saved_ = current ? current : "";
    std::string value = first.string();
    if (hadPath_ && mode == Mode::Prepend) value += ":" + saved_;
    ::setenv("PATH", value.c_str(), 1);
}

SearchPathGuard::~SearchPathGuard() {
    // An unset PATH is unset again, not left as an empty string.
    if (hadPath_) {
        ::setenv("PATH", saved_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
}

void installStub(const fs::path& dir, const std::string& name, const StubBehaviour& behaviour) {
    fs::path base = dir / ("." + name);
    writeFile(base.string() + ".stdout", behaviour.standardOutput);
    writeFile(base.string() + ".stderr", behaviour.standardError);
    fs::path args = base.string() + ".args";
    // Forgets runs of an earlier stub, so stubArguments() is empty until the new one runs.
    fs::remove(args);
    // Arguments are stored NUL-separated so that any byte in them survives.
    std::string script = "#!/bin/sh\n";
    script += "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + args.string() + "'\n";
    script += "cat '" + base.string() + ".stdout'\n";
    script += "cat '" + base.string() + ".stderr' >&2\n";
    // Loops over the arguments doing nothing, which leaves the last one in $last.
    script += "for last; do :; done\n";
    script += behaviour.script + "\n";
    script += "exit " + std::to_string(behaviour.exitCode) + "\n";
    fs::path program = dir / name;
    writeFile(program, script);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> stubArguments(const fs::path& dir, const std::string& name) {
    fs::path args = dir / ("." + name + ".args");
    std::vector<std::string> out;
    if (!fs::exists(args)) return out;
    std::string content = readFile(args);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        out.push_back(content.substr(start, end - start));
        // Steps past the NUL; the bytes "a", NUL, NUL give "a" and an empty argument.
        start = end + 1;
    }
    return out;
}

}  // namespace auralcrate::testsupport
