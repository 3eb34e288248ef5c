/*
 * Turns a Range header into a decision by peeling off the unit, the equals sign and the two
 * numbers around the dash. An empty header means the whole file; any form it cannot read is
 * refused.
 */
#include "http/byte_range.h"

#include <limits>
#include <optional>

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

constexpr std::string_view kUnit = "bytes";

bool startsWithUnit(std::string_view text) {
    return text.size() >= kUnit.size() && iequals(text.substr(0, kUnit.size()), kUnit);
}

// One or more ASCII digits; saturates at the largest 64-bit value.
std::optional<std::int64_t> parseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The test divides instead of multiplying, so it cannot overflow itself. Once at kMax the
        // value stays there, whatever digits follow.
        value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
    }
    return value;
}

RangeDecision refuse() {
    return {RangeOutcome::Unsatisfiable, {}};
}

RangeDecision partial(std::int64_t first, std::int64_t last) {
    return {RangeOutcome::Partial, {first, last - first + 1}};
}

}  // namespace

RangeDecision decideRange(std::string_view header, std::int64_t size) {
    header = trimOws(header);
    if (header.empty()) return {};
    if (!startsWithUnit(header)) return refuse();
    std::string_view spec = trimOws(header.substr(kUnit.size()));
    if (spec.empty() || spec.front() != '=') return refuse();
    spec = trimOws(spec.substr(1));
    if (spec.find(',') != std::string_view::npos) return refuse();

    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return refuse();
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);

    if (firstText.empty()) {
        const auto suffix = parseDigits(lastText);
        if (!suffix || *suffix == 0 || size == 0) return refuse();
        // For a size of 1000, "-200" gives 800 to 999, and "-5000" gives 0 to 999, still as a
        // partial answer.
        const std::int64_t first = *suffix >= size ? 0 : size - *suffix;
        return partial(first, size - 1);
    }

    const auto first = parseDigits(firstText);
    if (!first) return refuse();
    std::int64_t last = size - 1;
    if (!lastText.empty()) {
        const auto parsed = parseDigits(lastText);
        // Compared before clamping, so a reversed range is refused as such.
        if (!parsed || *parsed < *first) return refuse();
        if (*parsed < last) last = *parsed;
    }
    // For a size of 1000, "900-5000" passes with last cut to 999 and a length of 100, while
    // "1000-" is refused. An empty file refuses every first position.
    if (*first >= size) return refuse();
    return partial(*first, last);
}

}  // namespace auralcrate::http
