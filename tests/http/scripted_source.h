// An event source made of functions, for the server's own tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "http/event_source.h"

namespace auralcrate::http {

class ScriptedSource final : public EventSource {
public:
    using Next = std::function<StreamStep(StreamStep::Clock::time_point now)>;
    using Opened = std::function<void(const StreamLink&)>;

    // `letGo` runs when the server lets the source go.
    explicit ScriptedSource(Next next, Opened opened = {}, std::function<void()> letGo = {})
        : next_(std::move(next)), opened_(std::move(opened)), letGo_(std::move(letGo)) {}
    ~ScriptedSource() override {
        if (letGo_) letGo_();
    }

    void open(const StreamLink& link) override {
        if (opened_) opened_(link);
    }
    StreamStep next(StreamStep::Clock::time_point now) override { return next_(now); }

private:
    Next next_;
    Opened opened_;
    std::function<void()> letGo_;
};

// A step that sends the texts and asks to be stepped again at `again`.
inline StreamStep sendThen(std::vector<std::string> texts,
                           StreamStep::Clock::time_point again = StreamStep::Clock::time_point::max()) {
    StreamStep step;
    for (auto& text : texts) step.send.push_back(streamText(std::move(text)));
    step.stepAgainAt = again;
    return step;
}

inline StreamStep endAfter(std::vector<std::string> texts = {}) {
    StreamStep step = sendThen(std::move(texts));
    step.end = true;
    return step;
}

}  // namespace auralcrate::http
