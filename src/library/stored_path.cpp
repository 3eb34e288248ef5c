/*
 * Normalises paths purely as text, without touching the file system, so symbolic links are not
 * resolved. joinPath and samePath both rest on cleanPath.
 */
#include "library/stored_path.h"

#include <vector>

namespace auralcrate::library {

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    // The bound includes the size so that the last element is handled; after a trailing slash it
    // is empty and gets skipped.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view element = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // A ".." removes the element before it, unless that is itself a kept "..". So
            // "a/../../b" becomes "../b", while "/../b" becomes "/b" because nothing lies above
            // the root.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(element);  // a relative path may climb above its start
            }
            continue;
        }
        kept.push_back(element);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(kept[i]);
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
    std::string joined;
    for (std::string_view element : elements) {
        if (element.empty()) continue;
        if (!joined.empty()) joined.push_back('/');
        joined.append(element);
    }
    // Returned before cleanPath, which would turn nothing into ".".
    if (joined.empty()) return "";
    return cleanPath(joined);
}

bool samePath(std::string_view a, std::string_view b) {
    return cleanPath(a) == cleanPath(b);
}

}  // namespace auralcrate::library
