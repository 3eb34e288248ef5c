/*
 * Finds a content type in two ways: by a file name's extension in a table parsed from text, or by
 * comparing leading bytes with fixed signatures. Extensions are lower-cased both when stored and
 * when looked up, so the two must stay alike. An unknown extension gives an empty text, which lets
 * a caller fall back on sniffContentType, which always names a type.
 */
#include "http/mime_types.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

constexpr const char* kSystemTable = "/etc/mime.types";

struct Signature {
    std::size_t offset;
    std::string_view bytes;
    std::size_t secondOffset;  // a second fixed part (RIFF/WEBP), 0 when none
    std::string_view secondBytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Tried in order, the first match wins. The sv literals keep the zero byte that ends "OggS\0",
// which a plain C string would drop.
constexpr std::array kSignatures = {
    Signature{0, "OggS\0"sv, 0, ""sv, "application/ogg"sv},
    Signature{0, "ID3"sv, 0, ""sv, "audio/mpeg"sv},
    Signature{0, "fLaC"sv, 0, ""sv, "audio/flac"sv},
    Signature{0, "RIFF"sv, 8, "WAVE"sv, "audio/wave"sv},
    Signature{0, "RIFF"sv, 8, "WEBP"sv, "image/webp"sv},
    Signature{4, "ftyp"sv, 0, ""sv, "video/mp4"sv},
    Signature{0, "\xFF\xD8\xFF"sv, 0, ""sv, "image/jpeg"sv},
    Signature{0, "\x89PNG\r\n\x1A\n"sv, 0, ""sv, "image/png"sv},
    Signature{0, "GIF8"sv, 0, ""sv, "image/gif"sv},
};

// The length is tested first because substr throws past the end; short or empty data simply does
// not match.
bool hasAt(std::string_view data, std::size_t offset, std::string_view bytes) {
    return data.size() >= offset + bytes.size() && data.substr(offset, bytes.size()) == bytes;
}

}  // namespace

MimeTypes MimeTypes::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

MimeTypes MimeTypes::parse(std::string_view text) {
    MimeTypes table;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type;
        if (!(words >> type)) continue;
        // emplace keeps the first type given for a repeated extension; a type listed without
        // extensions adds nothing.
        std::string extension;
        while (words >> extension) table.byExtension_.emplace(asciiLower(extension), type);
    }
    return table;
}

const MimeTypes& MimeTypes::system() {
    static const MimeTypes table = load(kSystemTable);
    return table;
}

std::string MimeTypes::forPath(std::string_view path) const {
    // Directories are cut off first, so the dot in "/a.d/song" is not taken for an extension;
    // "x.tar.gz" is looked up as "gz".
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    const auto found = byExtension_.find(asciiLower(name.substr(dot + 1)));
    return found == byExtension_.end() ? std::string() : found->second;
}

std::string sniffContentType(std::string_view firstBytes) {
    for (const Signature& s : kSignatures) {
        if (!hasAt(firstBytes, s.offset, s.bytes)) continue;
        if (!s.secondBytes.empty() && !hasAt(firstBytes, s.secondOffset, s.secondBytes)) continue;
        return std::string(s.type);
    }
    return "application/octet-stream";
}

}  // namespace auralcrate::http
