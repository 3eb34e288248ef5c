/*
 * Serves a folder on disk as a file tree. Each lookup first resolves the path to its real
 * location, links included, and goes on only when that lies inside the real root. Nothing is
 * cached, so a root folder created or replaced later is seen by the next call.
 */
#include <fstream>
#include <iterator>
#include <system_error>

#include "http/file_sender.h"
#include "webui/file_tree.h"

namespace auralcrate::webui {
namespace {

namespace fs = std::filesystem;

class DiskTree final : public FileTree {
public:
    explicit DiskTree(fs::path root) : root_(std::move(root)) {}

    EntryKind kind(const std::string& path) const override {
        const std::optional<fs::path> resolved = resolve(path);
        if (!resolved) return EntryKind::Missing;
        std::error_code ec;
        const fs::file_status status = fs::status(*resolved, ec);
        if (ec) return EntryKind::Missing;
        if (fs::is_regular_file(status)) return EntryKind::File;
        if (fs::is_directory(status)) return EntryKind::Directory;
        // Sockets, devices and other special files count as missing.
        return EntryKind::Missing;
    }

    http::Response send(const http::Request& request, const std::string& path) const override {
        const std::optional<fs::path> resolved = resolve(path);
        if (!resolved) return http::Response::text(404, "Not Found");
        return http::sendFile(request, resolved->string());
    }

    std::optional<std::string> read(const std::string& path) const override {
        const std::optional<fs::path> resolved = resolve(path);
        if (!resolved) return std::nullopt;
        // Binary mode keeps the bytes as they are on disk.
        std::ifstream in(*resolved, std::ios::binary);
        if (!in) return std::nullopt;
        std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return content;
    }

private:
    // The file's real location, when it exists and lies inside the root (a
    // link inside the folder must not lead out of it).
    std::optional<fs::path> resolve(const std::string& path) const {
        std::error_code ec;
        // The root is made canonical too, since the comparison below is purely textual and a link
        // in the root's own path would make its files look outside.
        const fs::path root = fs::canonical(root_, ec);
        if (ec) return std::nullopt;
        const fs::path target = fs::canonical(root / path, ec);
        if (ec) return std::nullopt;
        const fs::path inside = target.lexically_relative(root);
        // The first component decides: with root /srv/ui, a link to /srv/x gives "../x" and is
        // refused, while a file named "..x" is accepted. The root itself gives "." and passes.
        if (inside.empty() || *inside.begin() == "..") return std::nullopt;
        return target;
    }

    fs::path root_;
};

}  // namespace

std::unique_ptr<FileTree> makeDiskTree(std::filesystem::path root) {
    return std::make_unique<DiskTree>(std::move(root));
}

}  // namespace auralcrate::webui
