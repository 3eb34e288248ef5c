/*
 * Bounds the limit after parsing, so 0 and -5 both become 50 and 900 becomes 200, while the offset
 * passes through without such checks.
 */
#include "api/catalogue/page_query.h"

#include "api/query_params.h"

namespace auralcrate::api {

PageQuery parsePageQuery(const http::Request& request) {
    PageQuery page;
    page.limit = parseIntQuery(request, "limit", kDefaultPageSize, kDigitsSaturating);
    if (page.limit <= 0) page.limit = kDefaultPageSize;
    if (page.limit > kMaxPageSize) page.limit = kMaxPageSize;
    page.offset = parseIntQuery(request, "offset", 0, kDigitsSaturating);
    return page;
}

}  // namespace auralcrate::api
