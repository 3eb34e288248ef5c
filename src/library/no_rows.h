// The text the storage layer reports for a single-row read that found no row.
// Callers wrap it ("song not found: sql: no rows in result set") so that every
// missing-row error reads the same, whichever table was asked.
#pragma once

#include <string_view>

namespace auralcrate::library {

inline constexpr std::string_view kNoRowsText = "sql: no rows in result set";

}  // namespace auralcrate::library
