// Whose listens the insights read: one user's, optionally only those
// recorded in one listening mode.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"

namespace auralcrate::listening {

// Whose listens and, when set, only those recorded in exactly this mode.
struct InsightsScope {
    std::string userId;
    std::optional<std::string> mode;
};

// The condition on the listens ("h"), starting with " WHERE", and its
// arguments: the user id always first, the mode second when there is one.
std::string scopeCondition(const InsightsScope& scope);
db::Params scopeParams(const InsightsScope& scope);

}  // namespace auralcrate::listening
