#include "api/catalogue/page_query.h"

#include <charconv>
#include <limits>

namespace auralcrate::api {

std::optional<std::int64_t> decimalQuery(const http::Request& request, std::string_view key) {
    const auto text = request.queryValue(key);
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

PageQuery parsePageQuery(const http::Request& request) {
    PageQuery page;
    page.limit = decimalQuery(request, "limit").value_or(kDefaultPageSize);
    if (page.limit <= 0) page.limit = kDefaultPageSize;
    if (page.limit > kMaxPageSize) page.limit = kMaxPageSize;
    page.offset = decimalQuery(request, "offset").value_or(0);
    return page;
}

}  // namespace auralcrate::api
