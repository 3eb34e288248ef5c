// The program log: plain lines on standard error, each prefixed with the local
// date and time ("2006/01/02 15:04:05 "), without levels.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace auralcrate::log {

// Writes one line (a line feed is added when missing). Safe from any thread.
void line(std::string_view text);

template <typename... Args>
void printf(fmt::format_string<Args...> format, Args&&... args) {
    line(fmt::format(format, std::forward<Args>(args)...));
}

// Tests capture the log by installing a sink; nullptr restores standard error.
// The sink receives the text without the time prefix.
using Sink = std::function<void(std::string_view)>;
void setSink(Sink sink);

}  // namespace auralcrate::log
