/*
 * Sends each log line to the installed sink or, without one, to standard error with a time prefix.
 * One mutex covers the sink and the write, so setSink cannot swap the sink during a call.
 */
#include "support/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace auralcrate::log {
namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
    return buf;
}

}  // namespace

void line(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::lock_guard lock(logMutex());
    // The sink runs with the mutex held, and the mutex is not recursive, so a sink must not call
    // line or setSink itself.
    if (currentSink()) {
        currentSink()(text);
        return;
    }
    std::string out = localTimestamp();
    out.append(text);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void setSink(Sink sink) {
    std::lock_guard lock(logMutex());
    currentSink() = std::move(sink);
}

}  // namespace auralcrate::log
