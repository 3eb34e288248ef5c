// The web client's built files, compiled into the executable by the embedgen
// tool. Paths are relative to the client's "dist" folder ("index.html",
// "assets/index-1a2b.js") and the table is sorted by path (byte order).
#pragma once

#include <span>
#include <string_view>

namespace auralcrate::webui {

struct EmbeddedFile {
    std::string_view path;
    std::string_view data;
};

// Defined by the generated source; empty when the client was not built.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace auralcrate::webui
