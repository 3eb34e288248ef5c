#include "playback/records_json.h"

#include <limits>
#include <string_view>

namespace auralcrate::playback {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Reads the members of one JSON object; absent and null members are skipped.
class MemberReader {
public:
    MemberReader(const json& object, const std::string& path) : object_(object), path_(path) {}

    Status text(std::string_view key, std::string& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (!member->is_string()) return fail(key, "expected a string");
        out = member->get<std::string>();
        return {};
    }

    Status integer(std::string_view key, std::int64_t& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (member->is_number_unsigned()) {
            if (member->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(key, "integer out of range");
            out = static_cast<std::int64_t>(member->get<std::uint64_t>());
            return {};
        }
        // A fraction, an exponent or a number beyond 64 bits is parsed as a float.
        if (!member->is_number_integer()) return fail(key, "expected an integer");
        out = member->get<std::int64_t>();
        return {};
    }

    Status number(std::string_view key, double& out) const {
        std::optional<double> value;
        if (auto s = optionalNumber(key, value); !s) return s;
        if (value) out = *value;
        return {};
    }

    Status optionalNumber(std::string_view key, std::optional<double>& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (!member->is_number()) return fail(key, "expected a number");
        out = member->get<double>();
        return {};
    }

    Status boolean(std::string_view key, bool& out) const {
        std::optional<bool> value;
        if (auto s = optionalBoolean(key, value); !s) return s;
        if (value) out = *value;
        return {};
    }

    Status optionalBoolean(std::string_view key, std::optional<bool>& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (!member->is_boolean()) return fail(key, "expected a boolean");
        out = member->get<bool>();
        return {};
    }

    // A song object; null leaves it absent.
    Status song(std::string_view key, json& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (!member->is_object()) return fail(key, "expected an object");
        out = *member;
        return {};
    }

    Status songList(std::string_view key, std::vector<json>& out) const {
        const json* member = find(key);
        if (!member) return {};
        if (!member->is_array()) return fail(key, "expected a list");
        std::vector<json> entries;
        entries.reserve(member->size());
        for (std::size_t i = 0; i < member->size(); ++i) {
            const json& entry = (*member)[i];
            if (!entry.is_object() && !entry.is_null())
                return invalid(childPath(key) + "[" + std::to_string(i) + "]: expected an object or null");
            entries.push_back(entry);
        }
        out = std::move(entries);
        return {};
    }

    std::string childPath(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    const json* find(std::string_view key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

private:
    Error fail(std::string_view key, std::string_view what) const {
        return invalid(childPath(key) + ": " + std::string(what));
    }

    const json& object_;
    const std::string& path_;
};

Status firstFailure(std::initializer_list<Status> steps) {
    for (const Status& step : steps)
        if (!step) return step;
    return {};
}

ordered_json songToJson(const json& song) {
    return song.is_null() ? ordered_json() : ordered_json(song);
}

ordered_json deviceToJson(const PlaybackDevice& device) {
    ordered_json out = ordered_json::object();
    out["id"] = device.id;
    out["name"] = device.name;
    out["lastSeen"] = device.lastSeen;
    return out;
}

}  // namespace

Result<PlaybackState> readPlaybackState(const json& value, const std::string& path) {
    if (!value.is_object()) return invalid(path + ": expected an object");
    const MemberReader in(value, path);
    PlaybackState state;
    if (auto s =
            firstFailure({in.song("currentSong", state.currentSong), in.boolean("isPlaying", state.isPlaying),
                          in.songList("queue", state.queue), in.integer("queueIndex", state.queueIndex),
                          in.text("listenSource", state.listenSource), in.boolean("shuffle", state.shuffle),
                          in.integer("autoplay", state.autoplay), in.number("currentTime", state.currentTime),
                          in.number("duration", state.duration), in.number("volume", state.volume),
                          in.boolean("muted", state.muted)});
        !s)
        return s.error();
    return state;
}

Result<PlaybackCommandRequest> readPlaybackCommandRequest(const json& body) {
    if (!body.is_object()) return invalid("body: expected an object");
    const std::string path;
    const MemberReader in(body, path);
    PlaybackCommandRequest request;
    if (auto s = firstFailure(
            {in.text("deviceId", request.deviceId), in.text("deviceName", request.deviceName),
             in.integer("revision", request.revision), in.text("command", request.command),
             in.integer("ackCommandId", request.ackCommandId),
             in.optionalNumber("position", request.position), in.optionalNumber("volume", request.volume),
             in.optionalBoolean("muted", request.muted)});
        !s)
        return s.error();
    if (const json* state = in.find("state")) {
        auto read = readPlaybackState(*state);
        if (!read) return read.error();
        request.state = std::move(read.value());
    }
    return request;
}

std::size_t songObjectsWrittenSize(const PlaybackState& state) {
    constexpr std::size_t kEscapeGrowth = 5;  // "<" becomes "\u003c"
    std::size_t size = 0;
    const auto add = [&size](const json& value) {
        const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        size += text.size();
        for (char c : text) size += (c == '<' || c == '>' || c == '&') ? kEscapeGrowth : 0;
    };
    if (state.currentSong.is_object() && !state.currentSong.empty()) add(state.currentSong);
    for (const json& entry : state.queue) add(entry);
    return size;
}

ordered_json toJson(const PlaybackState& state) {
    ordered_json out = ordered_json::object();
    if (state.currentSong.is_object() && !state.currentSong.empty())
        out["currentSong"] = songToJson(state.currentSong);
    out["isPlaying"] = state.isPlaying;
    ordered_json queue = ordered_json::array();
    for (const json& entry : state.queue) queue.push_back(songToJson(entry));
    out["queue"] = std::move(queue);
    out["queueIndex"] = state.queueIndex;
    if (!state.listenSource.empty()) out["listenSource"] = state.listenSource;
    out["shuffle"] = state.shuffle;
    out["autoplay"] = state.autoplay;
    out["currentTime"] = state.currentTime;
    out["duration"] = state.duration;
    out["volume"] = state.volume;
    out["muted"] = state.muted;
    return out;
}

ordered_json toJson(const PlaybackPendingCommand& command) {
    ordered_json out = ordered_json::object();
    out["id"] = command.id;
    out["sourceDeviceId"] = command.sourceDeviceId;
    out["command"] = command.command;
    if (command.state) out["state"] = toJson(*command.state);
    if (command.position) out["position"] = *command.position;
    if (command.volume) out["volume"] = *command.volume;
    if (command.muted) out["muted"] = *command.muted;
    return out;
}

ordered_json toJson(const PlaybackSession& session, const std::vector<PlaybackDevice>& devices) {
    ordered_json out = ordered_json::object();
    out["userId"] = session.userId;
    out["revision"] = session.revision;
    if (!session.activeDeviceId.empty()) out["activeDeviceId"] = session.activeDeviceId;
    if (!session.sourceDeviceId.empty()) out["sourceDeviceId"] = session.sourceDeviceId;
    out["updatedAt"] = session.updatedAt;
    out["state"] = toJson(session.state);
    if (session.pendingCommand) out["pendingCommand"] = toJson(*session.pendingCommand);
    if (!devices.empty()) {
        ordered_json list = ordered_json::array();
        for (const PlaybackDevice& device : devices) list.push_back(deviceToJson(device));
        out["devices"] = std::move(list);
    }
    return out;
}

}  // namespace auralcrate::playback
