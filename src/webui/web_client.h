// Serving of the web client: its files at the root path and its page shell for
// every other GET outside the API, so that the client's own routes survive a
// reload.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "http/router.h"
#include "webui/file_tree.h"

namespace auralcrate::webui {

// Where the client's files come from when the compiled-in tree is unusable,
// relative to the working directory.
inline constexpr const char* kFallbackFolder = "./frontend/dist";

// Registers the file handler and then the page-shell fallback on the router;
// called after the API routes, so the API and its authentication come first.
// An empty dir serves the compiled-in files (the process passes nothing else);
// otherwise that folder on disk is served.
// The compiled-in tree is usable only when it holds "index.html" (a build
// without the client embeds an empty table); otherwise a warning is logged and
// kFallbackFolder is served.
void registerWebClient(http::Router& router, const std::string& dir,
                       std::span<const EmbeddedFile> embedded = embeddedFiles());

// The two handlers over a given tree (registerWebClient uses these).
http::Middleware staticFiles(std::shared_ptr<const FileTree> tree);
http::Middleware pageShellFallback(std::shared_ptr<const FileTree> tree);

}  // namespace auralcrate::webui
