// Small text helpers shared by the metadata clients.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate {

// The text without leading and trailing white space (ASCII blanks and the
// Unicode space separators, next line, line and paragraph separators).
std::string_view trimSpace(std::string_view text);

// Lower-cases ASCII letters only.
std::string toLowerAscii(std::string_view text);

// The text in double quotation marks, with quotation marks and backslashes
// escaped by a backslash, control and other non-printable characters written as
// \n, \t, \xNN, \uNNNN, and bytes that are not UTF-8 as \xNN.
std::string quoteText(std::string_view text);

}  // namespace auralcrate
