/*
 * Reads one integer from the query and gives the caller's fallback for whatever does not parse.
 * parseIntQuery trims if the rules ask for it, takes off a plus sign, lets std::from_chars read
 * the rest, then judges how far it got and whether the number fitted.
 */
#include "api/query_params.h"

#include <array>
#include <charconv>
#include <limits>

namespace auralcrate::api {
namespace {

// The UTF-8 forms of the Unicode white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trims Unicode white space from both ends.
std::string_view trimSpace(std::string_view text) {
    // A pass that removes something asks for another, so mixed ASCII and wide spaces go in
    // whatever order they stand; a pass that removes nothing ends the loop.
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        if (isAsciiSpace(text.front())) {
            text.remove_prefix(1);
            changed = true;
        } else if (isAsciiSpace(text.back())) {
            text.remove_suffix(1);
            changed = true;
        } else {
            for (std::string_view space : kWideSpaces) {
                if (text.starts_with(space)) {
                    text.remove_prefix(space.size());
                    changed = true;
                } else if (text.ends_with(space)) {
                    text.remove_suffix(space.size());
                    changed = true;
                }
            }
        }
    }
    return text;
}

}  // namespace

std::int64_t parseIntQuery(const http::Request& request, std::string_view name, std::int64_t fallback,
                           IntQueryRules rules) {
    auto raw = request.queryValue(name);
    if (!raw) return fallback;
    std::string_view text = rules.trimSpace ? trimSpace(*raw) : std::string_view(*raw);
    bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars accepts no plus sign, so it is removed by hand; without this test "+-5" would
    // then read as -5.
    if (text.empty() || (plus && text.front() == '-')) return fallback;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // This comes before the overflow test, so "99999999999999999999x" gives the fallback even when
    // saturating.
    if (end != text.data() + text.size()) return fallback;
    // With saturate, 9223372036854775808 becomes 9223372036854775807.
    if (ec == std::errc::result_out_of_range && rules.saturate) {
        return text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
    }
    if (ec != std::errc()) return fallback;
    return value;
}

}  // namespace auralcrate::api
