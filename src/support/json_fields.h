// Typed reading of JSON answers from outside services, without exceptions.
//
// A member that is absent or null leaves the target unchanged; a member of the
// wrong type is an error naming its path ("recordings[0].score: expected an
// integer"). Members nobody asks for are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace auralcrate::jsonread {

// Error unless the value is an object.
Status requireObject(const nlohmann::json& value, const std::string& path);

class Fields {
public:
    // The object must have passed requireObject.
    Fields(const nlohmann::json& object, std::string path) : object_(object), path_(std::move(path)) {}

    Status text(std::string_view key, std::string& out) const;
    Status integer(std::string_view key, std::int64_t& out) const;
    Status texts(std::string_view key, std::vector<std::string>& out) const;

    // A nested object: decode(fields of the member) -> Status.
    template <typename Decode>
    Status object(std::string_view key, Decode decode) const {
        const nlohmann::json* member = find(key);
        if (!member) return {};
        std::string path = childPath(key);
        if (auto s = requireObject(*member, path); !s) return s;
        return decode(Fields(*member, path));
    }

    // A list of objects: decode(fields of one item, T& item) -> Status.
    template <typename T, typename Decode>
    Status list(std::string_view key, std::vector<T>& out, Decode decode) const {
        const nlohmann::json* member = find(key);
        if (!member) return {};
        std::string path = childPath(key);
        if (!member->is_array()) return invalid(path + ": expected a list");
        std::vector<T> items;
        for (std::size_t i = 0; i < member->size(); ++i) {
            std::string itemPath = path + "[" + std::to_string(i) + "]";
            const auto& item = (*member)[i];
            T decoded{};
            if (!item.is_null()) {
                if (auto s = requireObject(item, itemPath); !s) return s;
                if (auto s = decode(Fields(item, itemPath), decoded); !s) return s;
            }
            items.push_back(std::move(decoded));
        }
        out = std::move(items);
        return {};
    }

private:
    const nlohmann::json* find(std::string_view key) const;
    std::string childPath(std::string_view key) const;

    const nlohmann::json& object_;
    std::string path_;
};

// Parses text that must be one JSON object; the error tells why it is not.
Result<nlohmann::json> parseObject(std::string_view text);

}  // namespace auralcrate::jsonread
