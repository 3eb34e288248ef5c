/*
 * Writes a playback session as JSON by hand, in two pieces that meet in the middle of one object.
 * Both public functions hand a lambda to sizedText, which runs it twice through a SessionWriter:
 * first over a Measure that only adds up lengths, then over an Append that fills a string reserved
 * to that sum. The lambda must emit the same text on both runs, or the reservation no longer fits.
 * The session part ends without its closing brace, so it is valid JSON only once the devices part
 * follows it.
 */
#include "api/playback/session_text.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "http/json_text.h"

namespace auralcrate::api {
namespace {

using playback::PlaybackDevice;
using playback::PlaybackPendingCommand;
using playback::PlaybackSession;
using playback::PlaybackState;

// The text is measured first and then written into a string of that size.
struct Measure {
    std::size_t size = 0;
    void append(std::string_view text) { size += text.size(); }
};
struct Append {
    std::string& out;
    void append(std::string_view text) { out.append(text); }
};

// Sink needs nothing but append(string_view). The writer keeps a reference to it, so the sink must
// outlive the writer, and a writer passed by value still adds to the same sink.
template <typename Sink>
class SessionWriter {
public:
    explicit SessionWriter(Sink& sink) : sink_(sink) {}

    // Every member but the devices; the object is left open for them.
    void sessionMembers(const PlaybackSession& session) {
        // userId and revision are always written, which is why each later member can start with
        // its own comma, whichever optional ones are left out.
        raw(R"({"userId":)");
        text(session.userId);
        raw(R"(,"revision":)");
        integer(session.revision);
        if (!session.activeDeviceId.empty()) {
            raw(R"(,"activeDeviceId":)");
            text(session.activeDeviceId);
        }
        if (!session.sourceDeviceId.empty()) {
            raw(R"(,"sourceDeviceId":)");
            text(session.sourceDeviceId);
        }
        raw(R"(,"updatedAt":)");
        integer(session.updatedAt);
        raw(R"(,"state":)");
        state(session.state);
        if (session.pendingCommand) {
            raw(R"(,"pendingCommand":)");
            pending(*session.pendingCommand);
        }
    }

    // The devices member, last, and the end of the object.
    void devicesAndEnd(const std::vector<PlaybackDevice>& devices) {
        // The leading comma relies on sessionMembers having written at least one member before
        // this text. With an empty list only the brace is written.
        if (!devices.empty()) {
            raw(R"(,"devices":[)");
            for (std::size_t i = 0; i < devices.size(); ++i) {
                if (i > 0) raw(",");
                device(devices[i]);
            }
            raw("]");
        }
        raw("}");
    }

    void raw(std::string_view text) { sink_.append(text); }

private:
    void state(const PlaybackState& state) {
        raw("{");
        // The one optional member at the front of the object, so it brings a trailing comma
        // instead of a leading one. Its text goes in unescaped and must already be valid JSON.
        if (state.currentSong.present() && !state.currentSong.empty()) {
            raw(R"("currentSong":)");
            raw(state.currentSong.text());
            raw(",");
        }
        raw(R"("isPlaying":)");
        boolean(state.isPlaying);
        raw(R"(,"queue":[)");
        // The brackets are written here, so the kept text must be the bare elements with commas
        // between them; an empty text gives [].
        raw(state.queue.text());
        raw(R"(],"queueIndex":)");
        integer(state.queueIndex);
        if (!state.listenSource.empty()) {
            raw(R"(,"listenSource":)");
            text(state.listenSource);
        }
        raw(R"(,"shuffle":)");
        boolean(state.shuffle);
        raw(R"(,"autoplay":)");
        // Goes out as a number, unlike the true or false of shuffle and muted.
        integer(state.autoplay);
        raw(R"(,"currentTime":)");
        // The library dumps NaN and infinity as null, so such a value still leaves the JSON
        // readable.
        number(state.currentTime);
        raw(R"(,"duration":)");
        number(state.duration);
        raw(R"(,"volume":)");
        number(state.volume);
        raw(R"(,"muted":)");
        boolean(state.muted);
        raw("}");
    }

    void pending(const PlaybackPendingCommand& command) {
        raw(R"({"id":)");
        integer(command.id);
        raw(R"(,"sourceDeviceId":)");
        text(command.sourceDeviceId);
        raw(R"(,"command":)");
        text(command.command);
        // These four test whether a value is there, not what it is: a volume of 0 or a muted of
        // false is still written.
        if (command.state) {
            raw(R"(,"state":)");
            state(*command.state);
        }
        if (command.position) {
            raw(R"(,"position":)");
            number(*command.position);
        }
        if (command.volume) {
            raw(R"(,"volume":)");
            number(*command.volume);
        }
        if (command.muted) {
            raw(R"(,"muted":)");
            boolean(*command.muted);
        }
        raw("}");
    }

    void device(const PlaybackDevice& device) {
        raw(R"({"id":)");
        text(device.id);
        raw(R"(,"name":)");
        text(device.name);
        raw(R"(,"lastSeen":)");
        integer(device.lastSeen);
        raw("}");
    }

    void text(std::string_view value) {
        std::string quoted;
        // No quotes are added around the result here; appendJsonString has to supply them along
        // with the escapes.
        http::appendJsonString(quoted, value);
        raw(quoted);
    }
    void integer(std::int64_t value) { raw(std::to_string(value)); }
    // The JSON library's shortest form, as every reply writes numbers.
    void number(double value) { raw(nlohmann::json(value).dump()); }
    void boolean(bool value) { raw(value ? "true" : "false"); }

    Sink& sink_;
};

// Measured first, then written into a string of exactly that size (a
// stalled stream may hold it a long time).
template <typename Write>
std::string sizedText(Write write) {
    Measure measure;
    write(SessionWriter<Measure>(measure));
    std::string out;
    out.reserve(measure.size);
    Append append{out};
    write(SessionWriter<Append>(append));
    return out;
}

}  // namespace

// The prefix goes through the writer too, so its length is part of the measured size.
std::string playbackSessionPart(const PlaybackSession& session, std::string_view prefix) {
    return sizedText([&](auto writer) {
        writer.raw(prefix);
        writer.sessionMembers(session);
    });
}

// With no devices and a suffix of two newlines the text is the brace and the suffix, measured as 1
// + 2 = 3 bytes.
std::string playbackDevicesPart(const std::vector<PlaybackDevice>& devices, std::string_view suffix) {
    return sizedText([&](auto writer) {
        writer.devicesAndEnd(devices);
        writer.raw(suffix);
    });
}

}  // namespace auralcrate::api
