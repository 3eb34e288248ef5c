// The recommender over the context's process-wide state.
#pragma once

#include "api/context.h"
#include "recommend/engine.h"

namespace auralcrate::api {

inline recommend::Engine recommendationEngine(AppContext& ctx) {
    return recommend::Engine{ctx.db, ctx.settings, ctx.cache, ctx.clock, ctx.random, ctx.listeningModes};
}

}  // namespace auralcrate::api
