// Writing large JSON replies straight into their text, for lists of thousands
// of records where building a JSON tree first would cost more than the
// query. The pieces come out exactly as the one reply writer (dumpJson)
// writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace auralcrate::http {

// Appends the value as a JSON string literal: quotes, backslash escapes for
// quotation marks, backslashes and control characters, "<", ">", "&" as
// \u003c, \u003e, \u0026, and invalid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view value);

// Appends JSON text written elsewhere (by the database, say), which must be
// well-formed UTF-8: "<", ">", "&" become \u003c, \u003e, \u0026, the rest is
// copied. Those three bytes only occur inside string literals of JSON text.
void appendJsonText(std::string& out, std::string_view json);

// Appends an object key with its colon: "key":
void appendJsonKey(std::string& out, std::string_view key);

}  // namespace auralcrate::http
