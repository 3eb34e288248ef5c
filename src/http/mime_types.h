// Content types of files: the host's MIME table (extension to type) and, for
// files whose extension it does not know, a look at their first bytes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace auralcrate::http {

class MimeTypes {
public:
    // Reads a table in the mime.types format ("type ext ext ..." per line, "#"
    // comments). A file that cannot be read gives an empty table.
    static MimeTypes load(const std::string& path);
    static MimeTypes parse(std::string_view text);
    // The host's table (/etc/mime.types), read once on first use; never changes afterwards.
    static const MimeTypes& system();

    // The type for a file name's extension (compared without letter case), or "".
    std::string forPath(std::string_view path) const;

private:
    std::unordered_map<std::string, std::string> byExtension_;
};

// Recognises a few container signatures (Ogg gives "application/ogg"); the
// generic "application/octet-stream" otherwise.
std::string sniffContentType(std::string_view firstBytes);

// How many leading bytes sniffContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

}  // namespace auralcrate::http
