/*
 * Keeps reported error events in the debug_error_events table and reads them back as single pages,
 * as an event with its neighbours, or as JSON. Both reading queries select kColumns and pass each
 * row to readEvent, which picks the values by position. Newest first is the common order, with the
 * id deciding between equal times. cutText and contextText bound the size of incoming data, but
 * storeEvents applies neither, so a caller that wants the limits runs them before storing.
 */
#include "diagnostics/error_reports.h"

#include <utility>

#include "support/log.h"
#include "uuidgen/uuid.h"

namespace auralcrate::diagnostics {
namespace {

using nlohmann::json;

using db::nullableText;

// Gives a field that was not reported one stored form, NULL, instead of a mix of NULL and empty
// texts.
db::Value nullWhenEmpty(const std::string& text) {
    if (text.empty()) return nullptr;
    return text;
}

// The order is a contract with readEvent, which reads created_at at position 9, for example. The
// names id and created_at must stay visible too, as the outer ORDER BY of eventWithNeighbours
// sorts by them. The stack is cut to its first 1000 characters, so these reads return a preview
// only.
constexpr const char* kColumns =
    "id, platform, app_version, page, name, message, substr(stack, 1, 1000), user_agent, context_json, "
    "created_at";

// A stored row whose required columns hold something else than their type
// (written by hand or by an older program) cannot be read as an event.
Result<StoredEvent> readEvent(const db::Row& row) {
    static const char* names[] = {"id", "platform", "", "", "", "message"};
    // Only the required texts are checked; the empty names fill positions that are not looked up.
    for (std::size_t i : {0, 1, 5}) {
        if (!std::holds_alternative<std::string>(row.value(i))) {
            return internal(std::string("column ") + names[i] + " is not a text");
        }
    }
    if (!std::holds_alternative<std::int64_t>(row.value(9)))
        return internal("column created_at is not an integer");
    StoredEvent event;
    event.id = row.text(0);
    event.platform = row.text(1);
    event.appVersion = row.optText(2);
    event.page = row.optText(3);
    event.name = row.optText(4);
    event.message = row.text(5);
    event.stackPreview = row.optText(6);
    event.userAgent = row.optText(7);
    event.contextJson = row.optText(8);
    event.createdAt = row.integer(9);
    return event;
}

// The depth of nested arrays and objects, counted without recursion so a
// hostile nesting cannot exhaust the stack; stops counting past the limit.
std::size_t nestingDepth(const json& value, std::size_t limit) {
    // The value itself starts at depth 1 and only arrays and objects count: {"a":[1]} gives 2, a
    // bare number gives 0.
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 1}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        // Copies the pair, because pop_back destroys the element and a reference to it would
        // dangle.
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth);
        if (deepest > limit) return deepest;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

}  // namespace

std::string cutText(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back to that character's first byte. With the bytes 61
    // C3 A9 and a limit of 2, A9 moves the cut to 1 and only 61 remains.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::optional<std::string> contextText(const json& context) {
    // Checked before dump, which recurses into nested values and could exhaust the stack on a deep
    // one.
    if (nestingDepth(context, kMaxContextDepth) > kMaxContextDepth) return std::nullopt;
    // With the replace handler, invalid UTF-8 becomes the replacement character; the default
    // handler would throw. The size limit applies to this compact text.
    std::string text = context.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMaxContextBytes) return std::nullopt;
    return text;
}

// Returns the ids of the stored events only. Events with an empty message and events the table
// refuses are left out, so the ids may be fewer than the events and do not match them by position.
Result<std::vector<std::string>> storeEvents(db::Database& db, const std::vector<ReportedEvent>& events,
                                             const std::string& userAgent, std::int64_t now) {
    auto tx = db.begin();
    if (!tx) return internal("db begin failed");
    std::vector<std::string> ids;
    {
        // The inner block ends the statement's life before the commit.
        auto insert = tx->prepare(
            "INSERT INTO debug_error_events (id, platform, app_version, page, name, message, stack, "
            "user_agent, "
            "context_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert) return internal("db prepare failed");
        const db::Value agent = nullWhenEmpty(userAgent);
        for (const auto& event : events) {
            if (event.message.empty()) continue;
            std::string id = uuidgen::generateUUID();
            const db::Value context = nullableText(event.contextJson);
            // The values follow the column order of the INSERT. All events of one call share the
            // same time and user agent.
            auto stored = insert->exec({id, event.platform.empty() ? std::string("unknown") : event.platform,
                                        nullWhenEmpty(event.appVersion), nullWhenEmpty(event.page),
                                        nullWhenEmpty(event.name), event.message,
                                        nullWhenEmpty(event.stackTrace), agent, context, now});
            // One event the table refuses does not cost the others.
            if (stored) ids.push_back(std::move(id));
        }
    }
    // The ids are handed out only after the commit, as until then none of the rows is sure to
    // last.
    if (!tx->commit()) return internal("db commit failed");
    return ids;
}

json toJson(const StoredEvent& event) {
    // An absent value becomes null, so every key is present in each object.
    auto optional = [](const std::optional<std::string>& v) -> json { return v ? json(*v) : json(nullptr); };
    return json{{"id", event.id},
                {"platform", event.platform},
                {"app_version", optional(event.appVersion)},
                {"page", optional(event.page)},
                {"name", optional(event.name)},
                {"message", event.message},
                {"stack_preview", optional(event.stackPreview)},
                {"user_agent", optional(event.userAgent)},
                {"context_json", optional(event.contextJson)},
                {"created_at", event.createdAt}};
}

// Returns up to five events, newest first: the two nearest newer ones, the event and the two
// nearest older ones. Among equal times the smaller id counts as older.
Result<std::vector<StoredEvent>> eventWithNeighbours(db::Database& db, const std::string& id) {
    auto found = db.queryRow("SELECT created_at FROM debug_error_events WHERE id = ?", {id});
    if (!found) return internal("database error");
    if (!found->has_value()) return notFound("event not found");
    const db::Value at = (*found)->value(0);
    const std::string columns = kColumns;
    // Each limited part sits in its own subquery because SQLite takes no ORDER BY or LIMIT on a
    // single member of a UNION. The newer part sorts ascending, otherwise LIMIT 2 would pick the
    // newest events of all instead of the nearest.
    auto rows = db.query(
        "SELECT * FROM ("
        "SELECT * FROM (SELECT " +
            columns +
            " FROM debug_error_events WHERE created_at < ?1 OR "
            "(created_at = ?1 AND id < ?2) ORDER BY created_at DESC, id DESC LIMIT 2) "
            "UNION ALL SELECT " +
            columns +
            " FROM debug_error_events WHERE id = ?2 "
            "UNION ALL SELECT * FROM (SELECT " +
            columns +
            " FROM debug_error_events WHERE created_at > ?1 OR "
            "(created_at = ?1 AND id > ?2) ORDER BY created_at ASC, id ASC LIMIT 2)"
            ") ORDER BY created_at DESC, id DESC",
        {at, id});
    if (!rows) return internal("query failed");
    std::vector<StoredEvent> out;
    for (const auto& row : rows->rows) {
        // An unreadable row is skipped here, while filterEvents fails as a whole.
        if (auto event = readEvent(row)) out.push_back(std::move(event.value()));
    }
    return out;
}

Result<EventPage> filterEvents(db::Database& db, const EventFilter& filter) {
    std::string where;
    db::Params params;
    // Adds a condition and its value together, so placeholders and parameters stay in step. With
    // platform and to set, the text is " WHERE platform = ? AND created_at <= ?" with two values.
    auto add = [&](const char* condition, db::Value value) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        params.push_back(std::move(value));
    };
    if (filter.platform) add("platform = ?", *filter.platform);
    if (filter.messagePart) add("message LIKE '%' || ? || '%'", *filter.messagePart);
    if (filter.page) add("page = ?", *filter.page);
    if (filter.appVersion) add("app_version = ?", *filter.appVersion);
    if (filter.from) add("created_at >= ?", *filter.from);
    if (filter.to) add("created_at <= ?", *filter.to);

    EventPage page;
    // Counts the matches of all pages, so it runs before limit and offset join the parameters; its
    // text has no placeholders for them.
    auto count = db.queryRow("SELECT COUNT(*) FROM debug_error_events" + where, params);
    if (!count || !count->has_value()) return internal("db count failed");
    page.total = (*count)->integer(0);

    params.push_back(filter.limit);
    params.push_back(filter.offset);
    // A short read: one text per combination of filters, kept like any other.
    auto rows = db.query(std::string("SELECT ") + kColumns + " FROM debug_error_events" + where +
                             " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
                         params);
    if (!rows) return internal("db rows error");
    for (const auto& row : rows->rows) {
        auto event = readEvent(row);
        if (!event) {
            log::printf("Debug errors scan error: {}", event.error().message);
            return internal("db scan failed: " + event.error().message);
        }
        page.events.push_back(std::move(event.value()));
    }
    return page;
}

// An unknown id also counts as success, since the number of deleted rows is not looked at.
Status deleteEvent(db::Database& db, const std::string& id) {
    if (!db.exec("DELETE FROM debug_error_events WHERE id = ?", {id})) return internal("delete failed");
    return {};
}

// The comparison is strict: with a cutoff of 100, an event at 99 goes and one at 100 stays.
Result<std::int64_t> deleteEventsBefore(db::Database& db, std::int64_t cutoff) {
    auto deleted = db.exec("DELETE FROM debug_error_events WHERE created_at < ?", {cutoff});
    if (!deleted) return internal("delete old events failed");
    return deleted.value();
}

}  // namespace auralcrate::diagnostics
