// A list of values as one bound parameter: a JSON array the statement reads
// with json_each(?), so one statement text serves every length of the list
// (a text per length would be prepared and kept once per length).
//
// SQLite's JSON functions cut a text at an escaped NUL and refuse a number
// that is not finite, so no value may reach them as one of those: a listed
// text with a NUL would match the text before it, a row would be stored
// short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

// "x IN " + kValueList, or "x NOT IN " + kValueList, binds the list as one "?".
inline constexpr const char* kValueList = "(SELECT value FROM json_each(?))";

// The JSON array of texts to look up, their bytes as they are. A NUL is
// written as the two bytes of its overlong form (C0 80), which no valid
// UTF-8 text holds: such a text stays whole and distinct, and so matches no
// stored text, as a value that names nothing should.
Value valueList(const std::vector<std::string>& texts);

// The same of values of any kind: integers and reals as numbers, NULL as
// null. A number that is not finite is refused.
Result<Value> valueList(const Params& values);

// Rows of values as one parameter, for inserting many rows with one text:
// a JSON array of arrays; "... SELECT json_extract(value, '$[0]'), ... FROM
// json_each(?)" reads row by row, column c as '$[c]'. Texts are written as
// by valueList: the rows insert ids (one with a NUL names no row, and fails
// its foreign key as any unknown id does) and texts of our own JSON, which
// hold no NUL. A number that is not finite is refused.
Result<Value> rowList(const std::vector<Params>& rows);

}  // namespace auralcrate::db
