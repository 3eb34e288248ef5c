/*
 * Lets an administrator list, look up and delete client error reports. Each handler turns query or
 * path text into checked values first, and only then calls the diagnostics functions, which do the
 * database work. Malformed timestamps, day counts and ids are refused before the database is
 * touched, while page sizes and offsets are brought into range instead. Ages are measured from the
 * context's clock.
 */
#include "api/admin/error_report_handlers.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/query_params.h"
#include "diagnostics/error_reports.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

constexpr std::int64_t kSecondsPerDay = 86400;
// Thirty days, or 2,592,000 seconds.
constexpr std::int64_t kDefaultWindowSeconds = 30 * kSecondsPerDay;

// The trimmed query value; nullopt when absent or empty.
std::optional<std::string> filterValue(const http::Request& request, std::string_view key) {
    // Trimming comes before the empty check, so a value of spaces counts as no filter.
    std::string value = text::trimSpace(request.query(key));
    if (value.empty()) return std::nullopt;
    return value;
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // from_chars takes a leading minus but not a plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must reach the last character: "12abc" is refused, not read as 12. A lone "+" is
    // empty by now and is refused too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Here total is the number of rows returned, not a count over the whole table. The braces evaluate
// left to right, so the size is read before the rows are moved away.
Response neighboursReply(AppContext& ctx, const std::string& id) {
    auto events = diagnostics::eventWithNeighbours(ctx.db, id);
    if (!events) return errorReply(events.error());
    json rows = json::array();
    for (const auto& event : events.value()) rows.push_back(diagnostics::toJson(event));
    return Response::json(200, json{{"total", rows.size()}, {"rows", std::move(rows)}});
}

}  // namespace

Response handleAdminGetDebugErrors(AppContext& ctx, http::Request& request) {
    // A searchId wins over everything else: the time bounds, page size and other filters are then
    // not read.
    if (auto searchId = filterValue(request, "searchId")) return neighboursReply(ctx, *searchId);

    diagnostics::EventFilter filter;
    if (auto from = filterValue(request, "from")) {
        filter.from = parseInteger(*from);
        // An unreadable bound must stop the request, because an empty filter.from would otherwise
        // mean no lower bound.
        if (!filter.from) return errorReply(invalid("invalid 'from' unix timestamp"));
    }
    if (auto to = filterValue(request, "to")) {
        filter.to = parseInteger(*to);
        if (!filter.to) return errorReply(invalid("invalid 'to' unix timestamp"));
    }
    filter.limit = parseIntQuery(request, "limit", 50);
    // Zero and negative limits become 50 and larger ones stop at 200, so limit=500 returns at most
    // 200 rows.
    if (filter.limit <= 0) filter.limit = 50;
    if (filter.limit > 200) filter.limit = 200;
    filter.offset = parseIntQuery(request, "offset", 0);
    if (filter.offset < 0) filter.offset = 0;
    // The window applies only when neither bound is given. Any non-blank noDefaultWindow turns it
    // off, even "0".
    if (!filter.from && !filter.to && !filterValue(request, "noDefaultWindow")) {
        filter.from = ctx.clock.nowSeconds() - kDefaultWindowSeconds;
    }
    filter.platform = filterValue(request, "platform");
    filter.messagePart = filterValue(request, "q");
    filter.page = filterValue(request, "page");
    filter.appVersion = filterValue(request, "appVersion");

    auto page = diagnostics::filterEvents(ctx.db, filter);
    if (!page) return errorReply(page.error());
    json rows = json::array();
    for (const auto& event : page->events) rows.push_back(diagnostics::toJson(event));
    // The limit and offset are those used after the clamping, so a client can page on from them.
    return Response::json(200, json{{"rows", std::move(rows)},
                                    {"total", page->total},
                                    {"limit", filter.limit},
                                    {"offset", filter.offset}});
}

Response handleAdminDeleteOldDebugErrors(AppContext& ctx, http::Request& request) {
    std::string days = request.query("days");
    if (days.empty()) days = "30";
    std::uint64_t count = 0;
    auto [end, ec] = std::from_chars(days.data(), days.data() + days.size(), count);
    // The whole text must be digits that fit 64 bits, so "7d" or "-1" deletes nothing.
    if (ec != std::errc() || end != days.data() + days.size() || days.front() < '0' || days.front() > '9') {
        return errorReply(invalid("invalid days"));
    }
    const std::int64_t now = ctx.clock.nowSeconds();
    // A cut-off before the epoch would need the days to wrap: nothing is that old.
    if (now < 0 || count > static_cast<std::uint64_t>(now / kSecondsPerDay)) {
        return Response::json(200, json{{"success", true}, {"deleted", 0}});
    }
    auto deleted =
        diagnostics::deleteEventsBefore(ctx.db, now - static_cast<std::int64_t>(count) * kSecondsPerDay);
    if (!deleted) return errorReply(deleted.error());
    return Response::json(200, json{{"success", true}, {"deleted", deleted.value()}});
}

Response handleAdminDeleteDebugError(AppContext& ctx, http::Request& request) {
    // An id that cannot be decoded becomes empty and is refused by the next check.
    const std::string id = http::percentDecode(request.param("id"), false).value_or("");
    if (id.empty()) return errorReply(invalid("invalid id"));
    if (auto deleted = diagnostics::deleteEvent(ctx.db, id); !deleted) return errorReply(deleted.error());
    return Response::json(200, json{{"success", true}});
}

}  // namespace auralcrate::api
