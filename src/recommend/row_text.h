// Reading a text column of a materialised row without copying it: the
// library-wide reads of the recommender touch every song several times.
#pragma once

#include <string>
#include <variant>

#include "db/database.h"

namespace auralcrate::recommend {

// The column's own string when it holds one; otherwise its text conversion,
// kept in `scratch` (valid until the next use of the same scratch).
inline const std::string& textAt(const db::Row& row, std::size_t i, std::string& scratch) {
    if (i < row.size()) {
        if (const auto* text = std::get_if<std::string>(&row.value(i))) return *text;
    }
    scratch = row.text(i);
    return scratch;
}

}  // namespace auralcrate::recommend
