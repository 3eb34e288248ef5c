/*
 * Serves the client's files from one tree, chosen at registration and shared by two middlewares. A
 * request reaches the file handler first; what that does not answer goes on through next() to the
 * page shell. The shell in turn passes on what it does not answer.
 */
#include "webui/web_client.h"

#include "http/mime_types.h"
#include "support/log.h"
#include "webui/tree_path.h"

namespace auralcrate::webui {
namespace {

constexpr const char* kIndexFile = "index.html";

const std::string& sentPath(const http::Request& request) {
    return request.rawPath.empty() ? request.path : request.rawPath;
}

// The root folder is "", so joining it blindly would give "/index.html"; "docs" gives
// "docs/index.html".
std::string indexOf(const std::string& folder) {
    return folder.empty() ? kIndexFile : folder + "/" + kIndexFile;
}

std::shared_ptr<const FileTree> chooseTree(const std::string& dir, std::span<const EmbeddedFile> files) {
    if (!dir.empty()) return makeDiskTree(dir);
    std::shared_ptr<const FileTree> embedded = makeEmbeddedTree(files);
    if (embedded->kind(kIndexFile) == EntryKind::File) return embedded;
    log::printf("Warning: could not load embedded frontend: {}", "dist/index.html is not embedded");
    return makeDiskTree(kFallbackFolder);
}

}  // namespace

http::Middleware staticFiles(std::shared_ptr<const FileTree> tree) {
    return [tree](http::Request& request, const http::Next& next) {
        if (request.method != "GET" && request.method != "HEAD") return next();
        const std::optional<std::string> path = treePath(sentPath(request));
        // An invalid path is not answered here, so a GET for it can still receive the page shell.
        if (!path) return next();
        switch (tree->kind(*path)) {
            case EntryKind::File:
                return tree->send(request, *path);
            case EntryKind::Directory: {
                const std::string index = indexOf(*path);
                if (tree->kind(index) == EntryKind::File) return tree->send(request, index);
                // An existing folder without an index ends the chain here; the page shell is not
                // sent for it.
                http::Response forbidden = http::Response::text(403, "Forbidden");
                forbidden.error = "Forbidden";
                return forbidden;
            }
            case EntryKind::Missing:
                break;
        }
        return next();
    };
}

http::Middleware pageShellFallback(std::shared_ptr<const FileTree> tree) {
    return [tree](http::Request& request, const http::Next& next) {
        if (request.method != "GET" || isApiPath(sentPath(request))) return next();
        std::optional<std::string> shell = tree->read(kIndexFile);
        if (!shell) return next();
        http::Response response;
        response.status = 200;
        std::string type = http::MimeTypes::system().forPath(kIndexFile);
        response.setHeader("Content-Type", type.empty() ? "text/html; charset=utf-8" : type);
        response.body = std::move(*shell);
        return response;
    };
}

void registerWebClient(http::Router& router, const std::string& dir, std::span<const EmbeddedFile> embedded) {
    std::shared_ptr<const FileTree> tree = chooseTree(dir, embedded);
    // In the reverse order the shell would answer GETs for existing files too.
    router.use("/", staticFiles(tree));
    router.use("/", pageShellFallback(tree));
}

}  // namespace auralcrate::webui
