/*
 * Turns the JSON body of a settings save into a record and a record into its reply. Parsing walks
 * the field table twice: first to blank a record, then to look up each field's key and read its
 * value through a reader picked by the member's type. One mismatch gives up the whole body, so a
 * caller gets a complete record or nothing. The reply's secret placeholder is the same constant
 * that keepsStoredSecret compares with, which lets a client send a reply back unchanged.
 */
#include "api/admin/settings_body.h"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "config/fields.h"
#include "support/json_parse.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Overwrites the record's own defaults, so that a key missing from the body reads as zero and not
// as a default. A field outside the table keeps its default.
config::Settings zeroSettings() {
    config::Settings out;
    for (const auto& field : config::detail::kFields) {
        std::visit([&](auto member) { out.*member = {}; }, field.member);
    }
    return out;
}

// Reads one JSON value into a field of the matching type; false on a type
// mismatch. Integers must be integral JSON numbers that fit 64 bits; reals take
// any number.
bool readString(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool readInteger(const json& v, std::int64_t& out) {
    // The library counts unsigned numbers as integers too, and parses a literal without a minus
    // sign as unsigned: -5 is taken here, 5 below.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // 9223372036854775807 passes; one more would not fit the signed field and is refused.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    // 5.0 ends here as well, because it is parsed as a floating-point number.
    return false;
}

bool readReal(const json& v, double& out) {
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
}

bool readBool(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool readField(const json& v, config::Settings& settings, const config::detail::FieldMember& member) {
    return std::visit(
        [&](auto m) {
            auto& target = settings.*m;
            using T = std::remove_reference_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::string>) return readString(v, target);
            if constexpr (std::is_same_v<T, std::int64_t>) return readInteger(v, target);
            if constexpr (std::is_same_v<T, double>) return readReal(v, target);
            if constexpr (std::is_same_v<T, bool>) return readBool(v, target);
        },
        member);
}

}  // namespace

std::optional<config::Settings> parseSettingsBody(std::string_view body, jsonread::Bounds bounds) {
    const json parsed = jsonread::parseBounded(body, bounds);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    config::Settings out = zeroSettings();
    for (const auto& field : config::detail::kFields) {
        const auto it = parsed.find(std::string(field.key));
        // Null has to be skipped before the readers, which would refuse it as a wrong type.
        if (it == parsed.end() || it->is_null()) continue;
        if (!readField(*it, out, field.member)) return std::nullopt;
    }
    return out;
}

nlohmann::ordered_json maskedSettingsJson(const config::Settings& settings) {
    nlohmann::ordered_json out = settings.toJson();
    out["spotifyClientSecret"] = settings.spotifyClientSecret.empty() ? "" : std::string(kSecretPlaceholder);
    return out;
}

bool keepsStoredSecret(const std::string& sent) {
    // The empty case covers a body without the key, whose secret parses to "".
    return sent.empty() || sent == kSecretPlaceholder;
}

}  // namespace auralcrate::api
