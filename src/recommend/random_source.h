// The pseudo-random source of the recommender's score noise and weighted
// shuffle: one process-wide instance, safe for concurrent use; tests inject a
// fixed value so that orders become exact.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace auralcrate::recommend {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform value in [0, 1).
    virtual double uniform() = 0;
};

// A seeded Mersenne Twister behind a lock.
class SystemRandomSource final : public RandomSource {
public:
    SystemRandomSource();
    explicit SystemRandomSource(std::uint64_t seed) : engine_(seed) {}
    double uniform() override;

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
    std::uniform_real_distribution<double> distribution_{0.0, 1.0};
};

// Always the same value (0.5: no noise, equal shuffle bonuses).
class FixedRandomSource final : public RandomSource {
public:
    explicit FixedRandomSource(double value = 0.5) : value_(value) {}
    double uniform() override { return value_; }

private:
    double value_;
};

// One seeded source for code that is handed none.
RandomSource& sharedRandomSource();

}  // namespace auralcrate::recommend
