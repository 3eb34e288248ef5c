/*
 * Runs a short-interval task whose first run throws, and checks that the task runs again and that
 * the failure was logged. The fixture routes log lines into a vector for the test to read
 * afterwards.
 */
#include "support/periodic_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log.h"

namespace auralcrate::support {
namespace {

class PeriodicTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    void TearDown() override { log::setSink(nullptr); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Guards lines_, since the sink may be called on the task's thread while the test reads.
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(PeriodicTaskTest, ARunThatThrowsIsLoggedAndTheTaskGoesOn) {
    std::promise<void> ranAgain;
    int runs = 0;  // only the task's thread touches it
    {
        PeriodicTask task(std::chrono::milliseconds(1), [&] {
            if (++runs == 1) throw std::runtime_error("disk vanished");
            // Compares with exactly 2 because a second set_value on the same promise would throw.
            if (runs == 2) ranAgain.set_value();
        });
        ASSERT_EQ(ranAgain.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), "periodic task failed: disk vanished");
}

}  // namespace
}  // namespace auralcrate::support
