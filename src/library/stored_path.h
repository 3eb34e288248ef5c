// The one form in which the server stores and names library paths.
//
// Paths are joined and cleaned lexically, without asking the file system:
// "./processed" + "A" + "T.opus" gives "processed/A/T.opus". Rows written
// before paths were cleaned keep their text, so stored paths are compared in
// their cleaned form ("./x" and "x" name one file).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace auralcrate::library {

// The shortest path naming the same file by purely lexical processing: runs of
// "/" become one, "." elements go, an element followed by ".." goes with it,
// ".." right after the root goes, a trailing "/" goes (except for the root
// itself). An empty result becomes ".".
std::string cleanPath(std::string_view path);

// The elements joined with "/" (empty elements skipped), then cleaned.
std::string joinPath(std::initializer_list<std::string_view> elements);

// Whether two stored paths name the same file once cleaned.
bool samePath(std::string_view a, std::string_view b);

}  // namespace auralcrate::library
