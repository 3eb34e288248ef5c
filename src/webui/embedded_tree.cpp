/*
 * Serves files from a table in memory through binary search by path. File lookup and the folder
 * test both start from the first entry not before a given text, so they work only while the table
 * is sorted in byte order. The tree keeps a view of the table, which must outlive it.
 */
#include <algorithm>

#include "http/mime_types.h"
#include "webui/file_tree.h"

namespace auralcrate::webui {
namespace {

class EmbeddedTree final : public FileTree {
public:
    explicit EmbeddedTree(std::span<const EmbeddedFile> files) : files_(files) {}

    EntryKind kind(const std::string& path) const override {
        if (find(path) != nullptr) return EntryKind::File;
        const std::string prefix = path.empty() ? std::string() : path + "/";
        // Paths that share a prefix stand together in sorted order, so checking the first
        // candidate is enough. "assets" finds "assets/index-1a2b.js" and is a directory; "asse"
        // looks for "asse/", lands on the same entry and is missing. The empty path matches any
        // entry, so the root is missing only when the table is empty.
        const auto first = firstNotBefore(prefix);
        if (first != files_.end() && first->path.starts_with(prefix)) return EntryKind::Directory;
        return EntryKind::Missing;
    }

    http::Response send(const http::Request&, const std::string& path) const override {
        const EmbeddedFile* file = find(path);
        if (file == nullptr) return http::Response::text(404, "Not Found");
        http::Response response;
        response.status = 200;
        std::string type = http::MimeTypes::system().forPath(file->path);
        // Content is examined only when the path yields no type; substr shortens the range for
        // files smaller than the sniff length.
        if (type.empty()) type = http::sniffContentType(file->data.substr(0, http::kSniffLength));
        response.setHeader("Content-Type", type);
        response.body = std::string(file->data);
        return response;
    }

    std::optional<std::string> read(const std::string& path) const override {
        const EmbeddedFile* file = find(path);
        if (file == nullptr) return std::nullopt;
        return std::string(file->data);
    }

private:
    std::span<const EmbeddedFile>::iterator firstNotBefore(std::string_view path) const {
        return std::lower_bound(files_.begin(), files_.end(), path,
                                [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    }

    const EmbeddedFile* find(std::string_view path) const {
        const auto found = firstNotBefore(path);
        return found != files_.end() && found->path == path ? &*found : nullptr;
    }

    std::span<const EmbeddedFile> files_;
};

}  // namespace

std::unique_ptr<FileTree> makeEmbeddedTree(std::span<const EmbeddedFile> files) {
    return std::make_unique<EmbeddedTree>(files);
}

}  // namespace auralcrate::webui
