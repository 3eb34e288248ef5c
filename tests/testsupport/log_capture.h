// Collects program-log lines for the lifetime of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/log.h"

namespace auralcrate::testsupport {

class LogCapture {
public:
    LogCapture() {
        log::setSink([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(text);
        });
    }
    ~LogCapture() { log::setSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace auralcrate::testsupport
