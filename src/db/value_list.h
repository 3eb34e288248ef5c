// A list of values as one bound parameter: a JSON array the statement reads
// with json_each(?), so one statement text serves every length of the list
// (a text per length would be prepared and kept once per length).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace auralcrate::db {

// "x IN " + kValueList, or "x NOT IN " + kValueList, binds the list as one "?".
inline constexpr const char* kValueList = "(SELECT value FROM json_each(?))";

// The JSON array of the values: texts as JSON strings (their bytes as they
// are), integers and reals as numbers, NULL as null.
Value valueList(const Params& values);
Value valueList(const std::vector<std::string>& texts);

// Rows of values as one parameter, for inserting many rows with one text:
// a JSON array of arrays; "... SELECT json_extract(value, '$[0]'), ... FROM
// json_each(?)" reads row by row, column c as '$[c]'.
Value rowList(const std::vector<Params>& rows);

}  // namespace auralcrate::db
