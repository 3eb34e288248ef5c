// Error events that clients report, and the administrator's views of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::diagnostics {

// The most events one batch may carry; a longer batch is refused whole.
inline constexpr std::size_t kMaxEventsPerBatch = 100;
// Each stored text is cut to this many bytes, at a character boundary.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024;
// A context larger (as compact JSON) or deeper than this is stored as NULL.
inline constexpr std::size_t kMaxContextBytes = 64 * 1024;
inline constexpr std::size_t kMaxContextDepth = 64;

struct ReportedEvent {
    std::string platform;
    std::string appVersion;
    std::string page;
    std::string name;
    std::string message;
    std::string stackTrace;
    // The compact JSON text of "context"; nullopt when it is absent, null,
    // too large or too deep (see contextText).
    std::optional<std::string> contextJson;
};

// Stores the events that carry a message, all with the same user agent and
// time; answers the new ids in event order. Errors: "db begin failed",
// "db prepare failed", "db commit failed".
Result<std::vector<std::string>> storeEvents(db::Database& db, const std::vector<ReportedEvent>& events,
                                             const std::string& userAgent, std::int64_t now);

// The text cut to at most maxBytes without splitting a UTF-8 sequence.
std::string cutText(std::string text, std::size_t maxBytes);

// The compact JSON text of a context; nullopt when it is too deep or too large.
std::optional<std::string> contextText(const nlohmann::json& context);

// One stored event as the listing answers it.
struct StoredEvent {
    std::string id;
    std::string platform;
    std::optional<std::string> appVersion;
    std::optional<std::string> page;
    std::optional<std::string> name;
    std::string message;
    std::optional<std::string> stackPreview;  // the first 1000 characters
    std::optional<std::string> userAgent;
    std::optional<std::string> contextJson;
    std::int64_t createdAt = 0;
};
nlohmann::json toJson(const StoredEvent& event);

// The event and up to two neighbours on each side by (created_at, id),
// newest first. Errors: not found "event not found", "database error",
// "query failed".
Result<std::vector<StoredEvent>> eventWithNeighbours(db::Database& db, const std::string& id);

struct EventFilter {
    std::optional<std::string> platform;
    std::optional<std::string> messagePart;
    std::optional<std::string> page;
    std::optional<std::string> appVersion;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
};
struct EventPage {
    std::vector<StoredEvent> events;
    std::int64_t total = 0;
};
// Errors: "db count failed", "db query failed", "db scan failed: <why>",
// "db rows error".
Result<EventPage> filterEvents(db::Database& db, const EventFilter& filter);

// Errors: "delete failed".
Status deleteEvent(db::Database& db, const std::string& id);
// Deletes the events created before the cut-off; answers how many went.
// Errors: "delete old events failed".
Result<std::int64_t> deleteEventsBefore(db::Database& db, std::int64_t cutoff);

}  // namespace auralcrate::diagnostics
