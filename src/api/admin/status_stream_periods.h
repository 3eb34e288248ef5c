// How often the administration status stream sends an unchanged status again.
#pragma once

#include <chrono>

namespace auralcrate::api {

// Often while an ingest pass runs, rarely otherwise. Tests shorten both.
struct StatusStreamPeriods {
    std::chrono::milliseconds running{500};
    std::chrono::milliseconds idle{10000};
};

}  // namespace auralcrate::api
