// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace auralcrate::testsupport {

class ScratchDir {
public:
    ScratchDir();
    // A fresh folder inside parent instead of the temporary folder.
    explicit ScratchDir(const std::filesystem::path& parent);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of a name inside the folder, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Names of the entries directly in the folder (or a subfolder), sorted.
    std::vector<std::string> list(const std::string& sub = "") const;
    // Writes a whole file below the folder, creating its parents.
    void write(const std::string& relative, const std::string& content) const;
    // Reads a whole file below the folder.
    std::string read(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

// A writable folder on another file system than `than` (of the temporary
// folder, the working folder, /dev/shm, /var/tmp and /tmp), for moves that
// cross file systems; none when this machine has no such pair.
std::optional<std::filesystem::path> folderOnAnotherFileSystem(const std::filesystem::path& than);

// Writes bytes to a file, creating its parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace auralcrate::testsupport

// Test code outside the auralcrate namespace says testsupport:: for short.
namespace testsupport = auralcrate::testsupport;
