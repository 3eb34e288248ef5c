#include "ingest/filename_guess.h"

#include <utf8proc.h>

#include <algorithm>

#include "library/stored_path.h"
#include "support/unicode_text.h"

namespace auralcrate::ingest {
namespace {

// Longest name sanitize hands out, in bytes: well inside every file system's
// element limit even after a digest suffix and an extension are added.
constexpr std::size_t kMaxSanitizedBytes = 100;

// One decoded code point and the number of bytes it used; invalid bytes decode
// one at a time as -1.
struct Decoded {
    utf8proc_int32_t codepoint;
    std::size_t length;
};

Decoded decodeAt(std::string_view text, std::size_t pos) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) return {-1, 1};
    return {cp, static_cast<std::size_t>(n)};
}

bool isLetterOrDigit(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

bool isMark(utf8proc_int32_t cp) {
    auto cat = utf8proc_category(cp);
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

bool isKeptPunctuation(utf8proc_int32_t cp) {
    switch (cp) {
        case ' ':
        case '!':
        case '&':
        case '(':
        case ')':
        case '-':
        case '.':
        case '_':
            return true;
        default:
            return false;
    }
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(utf8proc_int32_t cp) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
}

// Shrinks every run of `c` to one `c`, in one pass over the text.
void collapseRuns(std::string& text, char c) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c && kept > 0 && text[kept - 1] == c) continue;
        text[kept++] = text[i];
    }
    text.resize(kept);
}

// The last path element, as Go's filepath.Base sees it (trailing slashes are
// ignored; an empty path gives ".", a path of slashes gives "/").
std::string_view baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return ".";
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The parent folder's path, as Go's filepath.Dir sees it.
std::string_view dirName(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view dir = path.substr(0, slash);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    return dir.empty() ? "/" : dir;
}

}  // namespace

FilenameGuess parseFilenameForMetadata(std::string_view path) {
    FilenameGuess guess;
    std::string_view name = baseName(path);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);

    if (auto bracket = name.rfind(" ["); bracket != std::string_view::npos && bracket > 0) {
        name = name.substr(0, bracket);
    }

    if (auto dash = name.find(" - "); dash != std::string_view::npos) {
        std::string artist = text::trimSpace(name.substr(0, dash));
        guess.title = text::trimSpace(name.substr(dash + 3));
        // A bare number in front of " - " is a track number, not an artist.
        bool onlyDigits = std::all_of(artist.begin(), artist.end(), isAsciiDigit);
        if (!onlyDigits) guess.artist = std::move(artist);
    } else {
        std::string title = text::trimSpace(name);
        if (title.size() > 3 && isAsciiDigit(title[0]) && isAsciiDigit(title[1]) &&
            (title[2] == '.' || title[2] == ' ')) {
            title = text::trimSpace(std::string_view(title).substr(3));
        }
        guess.title = std::move(title);
    }

    std::string_view folder = baseName(dirName(path));
    if (folder != "." && !folder.starts_with("unprocessed")) guess.album = std::string(folder);
    return guess;
}

std::string sanitize(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    bool afterKeptLetter = false;
    for (std::size_t pos = 0; pos < input.size();) {
        auto d = decodeAt(input, pos);
        std::string_view raw = input.substr(pos, d.length);
        pos += d.length;
        bool keep = false;
        if (d.codepoint >= 0 && d.codepoint < 0x80) {
            afterKeptLetter = isAsciiAlnum(d.codepoint);
            keep = afterKeptLetter || isKeptPunctuation(d.codepoint);
        } else if (d.codepoint >= 0 && isLetterOrDigit(d.codepoint)) {
            keep = afterKeptLetter = true;
        } else if (d.codepoint >= 0 && afterKeptLetter && isMark(d.codepoint)) {
            // Combining marks belong to the letter before them (vowel signs,
            // accents of decomposed text); on their own they are replaced.
            keep = true;
        } else {
            afterKeptLetter = false;
        }
        if (keep) {
            out.append(raw);
        } else {
            out.push_back('_');
        }
    }

    out = text::trimSpace(out);
    collapseRuns(out, ' ');
    collapseRuns(out, '_');

    if (out.size() > kMaxSanitizedBytes) {
        std::size_t cut = kMaxSanitizedBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    if (out == "." || out == "..") return "";
    return out;
}

std::string songFolder(std::string_view processedDir, std::string_view artist, std::string_view album) {
    std::string artistName = sanitize(artist);
    std::string albumName = sanitize(album);
    return library::joinPath({processedDir, artistName.empty() ? "Unknown Artist" : artistName,
                              albumName.empty() ? "Unknown Album" : albumName});
}

}  // namespace auralcrate::ingest
