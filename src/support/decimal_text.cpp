/*
 * Parses a string as a double with std::from_chars, which ignores the locale, and reports a
 * failure as one of two error texts. The sign is taken off first and applied at the end, because
 * from_chars accepts no leading plus.
 */
#include "support/decimal_text.h"

#include <charconv>
#include <string>
#include <system_error>

#include "support/quote_text.h"

namespace auralcrate::support {

Result<double> parseDecimal(std::string_view text) {
    auto failure = [&](const char* reason) {
        return invalid("strconv.ParseFloat: parsing " + quoteText(text) + ": " + reason);
    };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The sign is handled here, so "+-1" and "--1" stay invalid.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return failure("invalid syntax");
    // from_chars would also take the form "nan(...)", which is refused here.
    if (digits.find('(') != std::string_view::npos) return failure("invalid syntax");
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Checked before the range: "1e999x" stops at the x and is invalid syntax, while "1e999" is
    // consumed whole and is out of range.
    if (end != digits.data() + digits.size()) return failure("invalid syntax");
    if (ec == std::errc::result_out_of_range) return failure("value out of range");
    if (ec != std::errc()) return failure("invalid syntax");
    return negative ? -value : value;
}

}  // namespace auralcrate::support
