// The signed-in account as handlers see it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace auralcrate::auth {

struct User {
    std::string id;
    std::string username;
    bool isAdmin = false;
    std::int64_t createdAt = 0;  // Unix seconds

    // {"id", "username", "isAdmin", "createdAt"}
    nlohmann::ordered_json toJson() const {
        return nlohmann::ordered_json{
            {"id", id}, {"username", username}, {"isAdmin", isAdmin}, {"createdAt", createdAt}};
    }
    bool operator==(const User&) const = default;
};

}  // namespace auralcrate::auth
