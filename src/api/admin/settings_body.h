// The settings record as the administration routes exchange it: a PUT body is
// read into an empty record, and the Spotify client secret never leaves the
// server in a reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "support/json_parse.h"

namespace auralcrate::api {

// Shown in place of a stored secret. Spotify secrets are hexadecimal, so no
// real secret can equal it, and a save that sends it back keeps the stored one.
inline constexpr std::string_view kSecretPlaceholder = "********";

// Parses a PUT body into a record whose every field starts at 0, false or "":
// keys the body lacks (or sends as null) stay at those zero values and unknown
// keys are ignored. nullopt when the body is not a JSON object or a field has
// the wrong type, or holds more than bounds let the reader build (a request's
// are its route's: api::bodyBounds).
std::optional<config::Settings> parseSettingsBody(std::string_view body,
                                                  jsonread::Bounds bounds = jsonread::kDefaultBounds);

// The record's JSON form with the secret replaced by "" (none stored) or the placeholder.
nlohmann::ordered_json maskedSettingsJson(const config::Settings& settings);

// True when a saved secret means "keep the stored one".
bool keepsStoredSecret(const std::string& sent);

}  // namespace auralcrate::api
