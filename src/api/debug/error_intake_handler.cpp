#include "api/debug/error_intake_handler.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "diagnostics/error_reports.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

// A text field trimmed and cut to the stored size; false when it is not a text.
bool readStoredText(const json& event, std::string_view key, std::string& out) {
    if (!readTextField(event, key, out)) return false;
    out = diagnostics::cutText(text::trimSpace(out), diagnostics::kMaxTextBytes);
    return true;
}

// The batch's events; nullopt for anything that is not a batch of one to
// the most events a client may send.
std::optional<std::vector<diagnostics::ReportedEvent>> readBatch(const http::Request& request) {
    const auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    const auto events = body->find("events");
    if (events == body->end() || !events->is_array() || events->empty()) return std::nullopt;
    if (events->size() > diagnostics::kMaxEventsPerBatch) return std::nullopt;
    std::vector<diagnostics::ReportedEvent> out;
    out.reserve(events->size());
    for (const auto& item : *events) {
        if (!item.is_object()) return std::nullopt;
        diagnostics::ReportedEvent event;
        std::string ignored;
        if (!readStoredText(item, "platform", event.platform) ||
            !readStoredText(item, "appVersion", event.appVersion) ||
            !readStoredText(item, "page", event.page) || !readStoredText(item, "name", event.name) ||
            !readStoredText(item, "message", event.message) ||
            !readStoredText(item, "stackTrace", event.stackTrace) ||
            !readTextField(item, "severity", ignored) || !readTextField(item, "source", ignored)) {
            return std::nullopt;
        }
        if (const auto context = item.find("context"); context != item.end() && !context->is_null()) {
            // Written here, from the parsed body: a copy of a deeply nested
            // value would recurse once per level.
            event.contextJson = diagnostics::contextText(*context);
        }
        out.push_back(std::move(event));
    }
    return out;
}

}  // namespace

Response handleDebugErrorBatch(AppContext& ctx, http::Request& request) {
    const std::string userAgent =
        diagnostics::cutText(text::trimSpace(request.header("User-Agent")), diagnostics::kMaxTextBytes);
    const std::int64_t now = ctx.clock.nowSeconds();
    const auto events = readBatch(request);
    if (!events) return errorReply(invalid("Invalid payload"));
    auto ids = diagnostics::storeEvents(ctx.db, *events, userAgent, now);
    if (!ids) return errorReply(ids.error());
    json list = nullptr;
    for (auto& id : ids.value()) list.push_back(std::move(id));
    return Response::json(200, json{{"status", "ok"}, {"ids", std::move(list)}});
}

}  // namespace auralcrate::api
