// Captures the program log for the lifetime of the object.
#pragma once

#include "testsupport/scratch_dir.h"
#include <mutex>
#include <string>
#include <vector>

namespace auralcrate::testsupport {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();  // restores standard error
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written so far, without their time prefix.
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;  // some line contains text

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace auralcrate::testsupport
