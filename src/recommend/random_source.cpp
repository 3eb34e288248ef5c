#include "recommend/random_source.h"

namespace auralcrate::recommend {

SystemRandomSource::SystemRandomSource() : engine_(std::random_device{}()) {}

double SystemRandomSource::uniform() {
    std::lock_guard lock(mutex_);
    double u = distribution_(engine_);
    // Some library versions can round up to the upper bound.
    return u < 1.0 ? u : 0.0;
}

RandomSource& sharedRandomSource() {
    static SystemRandomSource source;
    return source;
}

}  // namespace auralcrate::recommend
