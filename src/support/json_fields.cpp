/*
 * Reads expected members out of a parsed JSON object and turns a wrong shape into an error that
 * carries the member's path. parseObject makes text into a value known to be an object; a Fields
 * built on it looks members up through find and names them through childPath. Fields holds only a
 * reference to the object, so the parsed value must outlive it.
 */
#include "support/json_fields.h"

#include <limits>

#include "support/json_parse.h"
namespace auralcrate::jsonread {

Status requireObject(const nlohmann::json& value, const std::string& path) {
    if (!value.is_object())
        return invalid((path.empty() ? std::string("answer") : path) + ": expected an object");
    return {};
}

// Folds null into absence, which gives the readers one rule for both. The pointer leads into
// object_ and is not a copy.
const nlohmann::json* Fields::find(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

// The outermost object may have an empty path; its members are then named without a leading dot.
std::string Fields::childPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

Status Fields::text(std::string_view key, std::string& out) const {
    const nlohmann::json* member = find(key);
    if (!member) return {};
    if (!member->is_string()) return invalid(childPath(key) + ": expected a string");
    out = member->get<std::string>();
    return {};
}

Status Fields::integer(std::string_view key, std::int64_t& out) const {
    const nlohmann::json* member = find(key);
    if (!member) return {};
    // is_number_integer is also true for unsigned values, and the parser stores non-negative
    // integers as unsigned, so -5 is read here and 5 below. 9223372036854775808 is one too large
    // for the target and ends in the error, as does 5.0, which is a float.
    if (member->is_number_integer() && !member->is_number_unsigned()) {
        out = member->get<std::int64_t>();
        return {};
    }
    if (member->is_number_unsigned() &&
        member->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(member->get<std::uint64_t>());
        return {};
    }
    return invalid(childPath(key) + ": expected an integer");
}

Status Fields::texts(std::string_view key, std::vector<std::string>& out) const {
    const nlohmann::json* member = find(key);
    if (!member) return {};
    std::string path = childPath(key);
    if (!member->is_array()) return invalid(path + ": expected a list");
    // Items are gathered apart and moved over at the end, so a wrong item leaves out unchanged. A
    // null item becomes an empty string, which keeps the positions of those after it.
    std::vector<std::string> items;
    for (std::size_t i = 0; i < member->size(); ++i) {
        const auto& item = (*member)[i];
        if (item.is_null()) {
            items.emplace_back();
        } else if (item.is_string()) {
            items.push_back(item.get<std::string>());
        } else {
            return invalid(path + "[" + std::to_string(i) + "]: expected a string");
        }
    }
    out = std::move(items);
    return {};
}

Result<nlohmann::json> parseObject(std::string_view text) {
    auto value = parseBounded(text);
    if (value.is_discarded()) return invalid("invalid JSON");
    if (auto s = requireObject(value, ""); !s) return s.error();
    return value;
}

}  // namespace auralcrate::jsonread
