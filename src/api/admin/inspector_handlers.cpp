#include "api/admin/inspector_handlers.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "db/database.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

// The "query" text of the body; nullopt when the body is no JSON object or
// the field is not a text.
std::optional<std::string> queryText(const http::Request& request) {
    const auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    std::string query;
    if (!readTextField(*body, "query", query)) return std::nullopt;
    return query;
}

// No administrator task needs the password hashes or the server's keys, and
// the inspector's answers end up in browsers and screenshots.
db::PrepareOptions inspectorOptions() {
    return {{{"users", "password_hash"}, {"server_keys", "value"}}};
}

json toJson(const db::Value& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return nullptr;
            else
                return v;
        },
        value);
}

}  // namespace

Response handleDebugDBQuery(AppContext& ctx, http::Request& request) {
    const auto query = queryText(request);
    if (!query) return errorReply(invalid("invalid body"));
    if (!query->starts_with("SELECT")) return errorReply(invalid("only SELECT queries are allowed"));
    // On a reader: a statement that runs for minutes holds that one reader,
    // never the writer or the other readers.
    // Long statements share a few of the readers, one per administrator at a
    // time; one that gets none in time is answered 503.
    auto statement = ctx.db.prepareRead(*query, inspectorOptions());
    if (!statement) return errorReply(statement.error());
    if (!statement->restIsBlank()) return errorReply(invalid("only one statement is allowed"));
    if (!statement->readOnly()) return errorReply(invalid("only SELECT queries are allowed"));
    auto rows = statement->query();
    if (!rows) return errorReply(internal(rows.error().message));

    json data = nullptr;
    for (const auto& row : rows->rows) {
        // A later column of the same name wins; the keys come out sorted.
        json object = json::object();
        for (std::size_t i = 0; i < rows->columns.size(); ++i)
            object[rows->columns[i]] = toJson(row.value(i));
        data.push_back(std::move(object));
    }
    return Response::json(200, json{{"data", std::move(data)}});
}

Response handleDebugDBDelete(AppContext& ctx, http::Request& request) {
    const auto query = queryText(request);
    if (!query) return errorReply(invalid("invalid body"));
    if (query->size() < 6 || !(query->starts_with("DELETE") || query->starts_with("DROP"))) {
        return errorReply(invalid("only DELETE or DROP queries are allowed"));
    }
    auto statement = ctx.db.prepare(*query, inspectorOptions());
    if (!statement) return errorReply(internal(statement.error().message));
    if (!statement->restIsBlank()) return errorReply(invalid("only one statement is allowed"));
    auto changed = statement->exec();
    if (!changed) return errorReply(internal(changed.error().message));
    return Response::json(200, json{{"rowsAffected", changed.value()}});
}

}  // namespace auralcrate::api
