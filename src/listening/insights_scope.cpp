/*
 * Builds a WHERE condition and its arguments; both branch on scope.mode, so the number of
 * placeholders and values agrees.
 */
#include "listening/insights_scope.h"

namespace auralcrate::listening {

std::string scopeCondition(const InsightsScope& scope) {
    return scope.mode ? " WHERE h.user_id = ? AND h.listening_mode = ?" : " WHERE h.user_id = ?";
}

db::Params scopeParams(const InsightsScope& scope) {
    db::Params params{scope.userId};
    if (scope.mode) params.emplace_back(*scope.mode);
    return params;
}

}  // namespace auralcrate::listening
