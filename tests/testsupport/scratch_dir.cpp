/*
 * Creates and deletes temporary folders and reads and writes files as raw bytes. A ScratchDir owns
 * its folder from construction until its destructor removes the whole tree, so paths taken from it
 * are good only while it lives. The free functions work on any path and do not need a ScratchDir.
 */
#include "testsupport/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace auralcrate::testsupport {

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path()) {}

ScratchDir::ScratchDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "auralcrate-test-XXXXXX").string();
    // mkdtemp replaces the six X's in pattern itself, so pattern holds the real name only after
    // this call; the parent must already exist.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

std::optional<std::filesystem::path> folderOnAnotherFileSystem(const std::filesystem::path& than) {
    struct stat reference {};
    if (::stat(than.c_str(), &reference) != 0) return std::nullopt;
    std::error_code ec;
    for (const std::filesystem::path& candidate :
         {std::filesystem::temp_directory_path(ec), std::filesystem::current_path(ec),
          std::filesystem::path("/dev/shm"), std::filesystem::path("/var/tmp"),
          std::filesystem::path("/tmp")}) {
        struct stat st {};
        // An empty path means the lookup above failed; an equal st_dev means the same file system.
        if (candidate.empty() || ::stat(candidate.c_str(), &st) != 0 || st.st_dev == reference.st_dev)
            continue;
        if (::access(candidate.c_str(), W_OK) == 0) return candidate;
    }
    return std::nullopt;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::list(const std::string& sub) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a missing folder gives no entries instead of an exception; the order is
    // unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(path_ / sub, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchDir::write(const std::string& relative, const std::string& content) const {
    auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

std::string ScratchDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace auralcrate::testsupport
