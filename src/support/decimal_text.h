// Reading numbers that outside programs print as text.
#pragma once

#include <string_view>

#include "support/result.h"

namespace auralcrate::support {

// The whole text read as a decimal floating-point number: an optional sign,
// digits with an optional fraction and exponent, or "inf", "infinity" and
// "nan" in any letter case. Nothing else may surround it (no blanks). The
// errors read `strconv.ParseFloat: parsing "N/A": invalid syntax` and
// `... value out of range`.
Result<double> parseDecimal(std::string_view text);

}  // namespace auralcrate::support
