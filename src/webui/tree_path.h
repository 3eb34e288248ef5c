// Turns a request path into a path inside the client's file tree. The path is
// percent-decoded exactly once, and anything that could name a file outside
// the tree or a different file than the one written (".", "..", empty
// segments, a backslash, a NUL byte, an encoded "/") makes it invalid.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace auralcrate::webui {

// rawPath is the path as sent (still percent-encoded, without the query).
// Trailing slashes are removed first. "/" gives "" (the tree's root); an
// invalid path gives nullopt.
std::optional<std::string> treePath(std::string_view rawPath);

// True when the path as sent begins with "/api", in any letter case: such a
// path belongs to the API and never gets the page shell.
bool isApiPath(std::string_view rawPath);

}  // namespace auralcrate::webui
