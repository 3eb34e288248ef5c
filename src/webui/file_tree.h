// The client's files as the web serving sees them: either the tree compiled
// into the executable or a folder on disk. Paths are tree paths (see
// tree_path.h): relative, "/"-separated, already checked.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "http/request.h"
#include "http/response.h"
#include "webui/embedded_files.h"

namespace auralcrate::webui {

enum class EntryKind { Missing, File, Directory };

class FileTree {
public:
    virtual ~FileTree() = default;
    // "" is the root folder.
    virtual EntryKind kind(const std::string& path) const = 0;
    // Answers a file that kind() reported as a File: 200 with its content type
    // and body ("Last-Modified" only for files that have a modification time).
    virtual http::Response send(const http::Request& request, const std::string& path) const = 0;
    // The whole content of a file; nullopt when it is missing or unreadable.
    virtual std::optional<std::string> read(const std::string& path) const = 0;
};

// The compiled-in files. Folders exist implicitly: every path prefix that ends
// before a "/" of some file's path.
std::unique_ptr<FileTree> makeEmbeddedTree(std::span<const EmbeddedFile> files);

// A folder on disk (it need not exist). Links are followed only while they
// stay inside the folder.
std::unique_ptr<FileTree> makeDiskTree(std::filesystem::path root);

}  // namespace auralcrate::webui
