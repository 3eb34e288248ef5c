/*
 * Collects program log lines in memory through a sink that holds a pointer to the object, so the
 * destructor must replace the sink. One mutex guards the lines, and lines() returns a copy that
 * later logging does not change.
 */
#include "testsupport/scratch_dir.h"
#include "testsupport/log_capture.h"

#include "support/log.h"

namespace auralcrate::testsupport {

LogCapture::LogCapture() {
    auralcrate::log::setSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    auralcrate::log::setSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace auralcrate::testsupport
