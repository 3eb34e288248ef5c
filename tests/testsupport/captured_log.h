// Collects the program log's lines for the lifetime of the guard.
#pragma once

#include "testsupport/scratch_dir.h"

#include <mutex>
#include <string>
#include <vector>

#include "support/log.h"

namespace auralcrate::testsupport {

// The sink holds a pointer to this object, so the guard must stay in place until its destructor
// removes the sink.
class CapturedLog {
public:
    CapturedLog() {
        auralcrate::log::setSink([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(text);
        });
    }
    // Clears the sink instead of restoring an earlier one, so guards do not nest.
    ~CapturedLog() { auralcrate::log::setSink(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    // Mutable so that the const lines() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace auralcrate::testsupport
