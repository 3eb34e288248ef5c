/*
 * Reads the body of a command request in one pass, without building a JSON tree, and sums the song
 * text of a state. The JSON parser calls CommandReader for each value and bracket; a stack of open
 * brackets tells it which member a value belongs to. Plain members go straight into the request or
 * its state, while a song object is passed over and, at its closing bracket, taken in compact form
 * from its span of the body. Type and length errors wait by member until the parse is over, when
 * request() reports one or hands the result out.
 */
#include "playback/records_json.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_parse.h"

namespace auralcrate::playback {
namespace {

using nlohmann::json;

// The lexer reads the body through this iterator, which moves a cursor the
// reader can see: when the reader hears of a bracket, the cursor stands just
// past it (the lexer reads ahead only after numbers, never after brackets), so
// a song object's span of the body is known without building it.
class CursorIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the caller's cursor and own nothing: advancing one moves them all, which is
    // what lets the reader see the position.
    explicit CursorIterator(const char** cursor) : cursor_(cursor) {}
    explicit CursorIterator(const char* end) : end_(end) {}

    reference operator*() const { return **cursor_; }
    CursorIterator& operator++() {
        ++*cursor_;
        return *this;
    }
    friend bool operator==(const CursorIterator& a, const CursorIterator& b) { return a.at() == b.at(); }

private:
    const char* at() const { return cursor_ ? *cursor_ : end_; }

    const char** cursor_ = nullptr;
    const char* end_ = nullptr;
};

// The members the server reads, of the body and of its state, in the order
// their errors are reported.
enum class Slot : std::uint8_t {
    DeviceId,
    DeviceName,
    Revision,
    Command,
    AckCommandId,
    Position,
    Volume,
    Muted,
    State,
    CurrentSong,
    IsPlaying,
    Queue,
    QueueIndex,
    ListenSource,
    Shuffle,
    Autoplay,
    CurrentTime,
    Duration,
    StateVolume,
    StateMuted,
    Other,  // not read
};
// Other must stay last: its value is the number of slots before it, which sizes the name and error
// arrays.
constexpr std::size_t kSlotCount = static_cast<std::size_t>(Slot::Other);
// Slots before this one belong to the body, the rest to its state; slotOf() and the clearing of
// errors rely on the two ranges.
constexpr Slot kFirstStateSlot = Slot::CurrentSong;

struct SlotName {
    Slot slot;
    std::string_view key;
    std::string_view path;
};
// Entries stand in the order of Slot, since error() looks a path up by the slot's own number.
constexpr std::array<SlotName, kSlotCount> kSlotNames = {{
    {Slot::DeviceId, "deviceId", "deviceId"},
    {Slot::DeviceName, "deviceName", "deviceName"},
    {Slot::Revision, "revision", "revision"},
    {Slot::Command, "command", "command"},
    {Slot::AckCommandId, "ackCommandId", "ackCommandId"},
    {Slot::Position, "position", "position"},
    {Slot::Volume, "volume", "volume"},
    {Slot::Muted, "muted", "muted"},
    {Slot::State, "state", "state"},
    {Slot::CurrentSong, "currentSong", "state.currentSong"},
    {Slot::IsPlaying, "isPlaying", "state.isPlaying"},
    {Slot::Queue, "queue", "state.queue"},
    {Slot::QueueIndex, "queueIndex", "state.queueIndex"},
    {Slot::ListenSource, "listenSource", "state.listenSource"},
    {Slot::Shuffle, "shuffle", "state.shuffle"},
    {Slot::Autoplay, "autoplay", "state.autoplay"},
    {Slot::CurrentTime, "currentTime", "state.currentTime"},
    {Slot::Duration, "duration", "state.duration"},
    {Slot::StateVolume, "volume", "state.volume"},
    {Slot::StateMuted, "muted", "state.muted"},
}};

std::size_t indexOf(Slot slot) {
    return static_cast<std::size_t>(slot);
}

// Searches only the range that fits the object: "volume" gives Volume in the body and StateVolume
// in the state.
Slot slotOf(std::string_view key, bool inState) {
    const std::size_t first = inState ? indexOf(kFirstStateSlot) : 0;
    const std::size_t last = inState ? kSlotCount : indexOf(kFirstStateSlot);
    for (std::size_t i = first; i < last; ++i)
        if (kSlotNames[i].key == key) return kSlotNames[i].slot;
    return Slot::Other;
}

// One value that is not an array or an object.
struct Scalar {
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double number = 0;
    // Belongs to the parser and is good only during the callback; text() may move out of it.
    std::string* text = nullptr;

    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
    double asDouble() const {
        if (kind == Kind::Integer) return static_cast<double>(integer);
        if (kind == Kind::Unsigned) return static_cast<double>(unsignedInteger);
        return number;
    }
};

// What the reader is inside of.
enum class Frame : std::uint8_t { Request, State, Queue, Song, Skip };

struct Open {
    Frame frame;
    std::size_t begin;        // where it starts in the body
    Slot key = Slot::Other;   // in an object: the member whose value comes next
    Slot song = Slot::Other;  // a song: whether it is the current song or a queue entry
};

// A callback that returns false stops the parse. Wrong types and lengths do not: they are recorded
// and reading goes on, so a later value of the same member can still replace them.
class CommandReader final : public nlohmann::json_sax<json> {
public:
    CommandReader(std::string_view body, const char** cursor) : body_(body.data()), cursor_(cursor) {}

    bool null() override { return scalar({}); }
    bool boolean(bool value) override { return scalar({.kind = Scalar::Kind::Boolean, .boolean = value}); }
    bool number_integer(number_integer_t value) override {
        return scalar({.kind = Scalar::Kind::Integer, .integer = value});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar({.kind = Scalar::Kind::Unsigned, .unsignedInteger = value});
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar({.kind = Scalar::Kind::Float, .number = value});
    }
    bool string(string_t& value) override { return scalar({.kind = Scalar::Kind::String, .text = &value}); }
    bool binary(binary_t&) override { return fail("unexpected binary value"); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // A key arrives only inside an object, so the stack is not empty. Names inside a song or a
    // skipped value become Other and cannot be taken for members of the request.
    bool key(string_t& name) override {
        Open& top = stack_.back();
        top.key = top.frame == Frame::Request ? slotOf(name, false)
                  : top.frame == Frame::State ? slotOf(name, true)
                                              : Slot::Other;
        return true;
    }
    // Also called for text after the closing brace, since sax_parse() is strict unless told
    // otherwise, and for an empty body.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail("body: not JSON");
    }

    // Call it once, after the parse: it moves the request and the state out of the reader. Errors
    // come before the budget, so an oversized state with a wrong member is reported for the
    // member.
    Result<PlaybackCommandRequest> request() {
        if (auto failed = firstFailure()) return *failed;
        request_.stateOverBudget = stateOverBudget();
        if (request_.stateOverBudget) {
            request_.state.reset();
        } else {
            request_.state = std::move(state_);
        }
        return std::move(request_);
    }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*cursor_ - body_); }

    bool fail(std::string message) {
        if (failure_.empty()) failure_ = std::move(message);
        return false;
    }
    // Called before each value of a member, so that with a repeated key the last one counts, its
    // errors as well as its value: "revision": "x" followed by "revision": 4 is accepted as 4.
    void clear(Slot slot) { errors_[indexOf(slot)].clear(); }
    void error(Slot slot, std::string_view what) {
        std::string& message = errors_[indexOf(slot)];
        if (message.empty()) message = std::string(kSlotNames[indexOf(slot)].path) + ": " + std::string(what);
    }
    // A failure that stopped the parse goes first, as the members were then read only in part;
    // otherwise the lowest slot with an error is reported, whatever the order in the body.
    std::optional<Error> firstFailure() const {
        if (!failure_.empty()) return invalid(failure_);
        const std::size_t last = state_ ? kSlotCount : indexOf(kFirstStateSlot);
        for (std::size_t i = 0; i < last; ++i)
            if (!errors_[i].empty()) return invalid(errors_[i]);
        return std::nullopt;
    }

    bool scalar(const Scalar& value) {
        if (stack_.empty()) return fail("body: expected an object");
        Open& top = stack_.back();
        if (top.frame == Frame::Request) {
            requestMember(top.key, value);
        } else if (top.frame == Frame::State) {
            stateMember(top.key, value);
        } else if (top.frame == Frame::Queue) {
            queueScalar(value);
        }
        return true;
    }

    // Each bracket that is accepted is pushed, even one whose content is ignored, so that close()
    // pops the one that belongs to it.
    bool open(bool isObject) {
        if (stack_.size() >= static_cast<std::size_t>(jsonread::kMaxDepth))
            return fail("body: nested too deeply");
        // In {"state":{ the second brace is read with the cursor at 10, so it begins at 9.
        const std::size_t begin = offset() - 1;  // the bracket just read
        if (stack_.empty()) {
            if (!isObject) return fail("body: expected an object");
            stack_.push_back({Frame::Request, begin});
            return true;
        }
        // Skip is the fallback: for an unread member, a member of the wrong type, and anything
        // nested in a song, whose inner brackets must not end it early.
        Open next{Frame::Skip, begin};
        const Open& top = stack_.back();
        if (top.frame == Frame::Request && top.key != Slot::Other) {
            clear(top.key);
            if (top.key == Slot::State && isObject) {
                startState();
                next.frame = Frame::State;
            } else {
                wrongType(top.key);
            }
        } else if (top.frame == Frame::State && top.key != Slot::Other) {
            clear(top.key);
            if (top.key == Slot::CurrentSong && isObject) {
                next = {Frame::Song, begin, Slot::Other, Slot::CurrentSong};
            } else if (top.key == Slot::Queue && !isObject) {
                startQueue();
                next.frame = Frame::Queue;
            } else {
                wrongType(top.key);
            }
        } else if (top.frame == Frame::Queue) {
            if (isObject) {
                next = {Frame::Song, begin, Slot::Other, Slot::Queue};
            } else {
                badQueueEntry();
            }
        }
        // Pushing may move the stack's storage and leave top dangling, so it comes last.
        stack_.push_back(next);
        return true;
    }

    bool close() {
        const Open done = stack_.back();
        stack_.pop_back();
        if (done.frame == Frame::Song) {
            const std::string_view span(body_ + done.begin, offset() - done.begin);
            // The cursor stands where the brackets are, or the parser reads
            // ahead differently from what this reader relies on.
            if (span.size() < 2 || span.front() != '{' || span.back() != '}')
                return fail("body: song object not found in the text");
            keepSong(done, span);
        } else if (done.frame == Frame::Queue && !queueDropped_) {
            // The builder's entries reach the state only here. A queue that lost an entry to the
            // budget is not built, as request() gives up the whole state while that mark stands.
            state_->queue = queue_.build();
        }
        return true;
    }

    // A null is taken as if the member were absent: it puts back the empty value, also over an
    // earlier one. With an error the old value may stay, since the request is refused anyway.
    void requestMember(Slot slot, const Scalar& value) {
        if (slot == Slot::Other) return;
        clear(slot);
        switch (slot) {
            case Slot::DeviceId:
                text(slot, value, kMaxDeviceIdBytes, request_.deviceId);
                return;
            case Slot::DeviceName:
                if (value.kind == Scalar::Kind::String) {
                    request_.deviceName = boundedDeviceName(*value.text);
                } else {
                    text(slot, value, 0, request_.deviceName);
                }
                return;
            case Slot::Revision:
                integer(slot, value, request_.revision);
                return;
            case Slot::Command:
                // No command word is this long, so what is kept still names none.
                if (value.kind == Scalar::Kind::String && value.text->size() > kMaxCommandWordBytes)
                    value.text->resize(kMaxCommandWordBytes + 1);
                // With a limit of 16, a word of 40 bytes has been cut to 17, which this check lets
                // through without a length error.
                text(slot, value, kMaxCommandWordBytes + 1, request_.command);
                return;
            case Slot::AckCommandId:
                integer(slot, value, request_.ackCommandId);
                return;
            case Slot::Position:
                optionalNumber(slot, value, request_.position);
                return;
            case Slot::Volume:
                optionalNumber(slot, value, request_.volume);
                return;
            case Slot::Muted:
                optionalBoolean(slot, value, request_.muted);
                return;
            case Slot::State:
                if (value.kind == Scalar::Kind::Null) {
                    state_.reset();
                    for (std::size_t i = indexOf(kFirstStateSlot); i < kSlotCount; ++i) errors_[i].clear();
                } else {
                    wrongType(slot);
                }
                return;
            default:
                return;
        }
    }

    void stateMember(Slot slot, const Scalar& value) {
        if (slot == Slot::Other) return;
        clear(slot);
        // A State frame is opened only after startState(), and only a null in the enclosing object
        // resets the state, so it is there.
        PlaybackState& state = *state_;
        switch (slot) {
            case Slot::CurrentSong:
                // Objects and lists come through open(), so the one scalar that fits here is null.
                if (value.kind != Scalar::Kind::Null) return wrongType(slot);
                state.currentSong = {};
                currentBytes_ = 0;
                currentDropped_ = false;
                return;
            case Slot::Queue:
                if (value.kind != Scalar::Kind::Null) return wrongType(slot);
                startQueue();
                state.queue = {};
                return;
            case Slot::IsPlaying:
                return boolean(slot, value, state.isPlaying);
            case Slot::QueueIndex:
                return integer(slot, value, state.queueIndex);
            case Slot::ListenSource:
                return text(slot, value, kMaxListenSourceBytes, state.listenSource);
            case Slot::Shuffle:
                return boolean(slot, value, state.shuffle);
            case Slot::Autoplay:
                return integer(slot, value, state.autoplay);
            case Slot::CurrentTime:
                return number(slot, value, state.currentTime);
            case Slot::Duration:
                return number(slot, value, state.duration);
            case Slot::StateVolume:
                return number(slot, value, state.volume);
            case Slot::StateMuted:
                return boolean(slot, value, state.muted);
            default:
                return;
        }
    }

    void queueScalar(const Scalar& value) {
        if (value.kind != Scalar::Kind::Null) return badQueueEntry();
        // A null entry keeps its place, so the entries after it keep their indexes, and its four
        // bytes count toward the budget.
        ++queueEntries_;
        constexpr std::string_view kNull = "null";
        if (!fitsBudget(queueBytes_, kNull.size(), queueDropped_)) return;
        queue_.addCompact(kNull);
    }

    // Measures the song in its compact form before anything is copied, so one past the budget
    // costs no copy and spaces between the body's tokens do not count.
    void keepSong(const Open& song, std::string_view span) {
        if (song.song == Slot::Queue) {
            ++queueEntries_;
            if (fitsBudget(queueBytes_, compactJsonLength(span), queueDropped_)) queue_.addCompacting(span);
            return;
        }
        const std::size_t length = compactJsonLength(span);
        // The earlier current song, if the member is repeated, gives its bytes back before the new
        // one is counted.
        currentBytes_ = 0;
        currentDropped_ = false;
        state_->currentSong = {};
        // A current song without members is left out of the replies, so it takes nothing.
        if (length == 2) {
            state_->currentSong = SongObject::fromCompactText("{}");
        } else if (fitsBudget(currentBytes_, length, currentDropped_)) {
            state_->currentSong = SongObject::fromCompactText(compacted(span));
        }
    }

    static std::string compacted(std::string_view span) {
        std::string text;
        text.reserve(compactJsonLength(span));
        appendCompactJson(text, span);
        return text;
    }

    // Adds `length` to the count; false (and the text is not kept) once the
    // state's song objects have passed the budget.
    bool fitsBudget(std::size_t& count, std::size_t length, bool& dropped) {
        // The count grows even for a dropped text, so the sum stays past the budget. Exactly 8 MiB
        // still fits; one byte more does not.
        count += length;
        if (queueBytes_ + currentBytes_ <= kMaxStateSongBytes && !dropped) return true;
        dropped = true;
        return false;
    }
    // The marks are needed beside the sum. Take a current song of 5 MiB, then a queue of 4 MiB
    // that loses its last entries, then a repeated currentSong of null: the sum falls to 4 MiB,
    // yet the queue is incomplete.
    bool stateOverBudget() const {
        return state_ &&
               (queueBytes_ + currentBytes_ > kMaxStateSongBytes || queueDropped_ || currentDropped_);
    }

    // A repeated state starts from defaults and merges nothing: members missing from the last one
    // are not filled from the one before.
    void startState() {
        state_.emplace();
        for (std::size_t i = indexOf(kFirstStateSlot); i < kSlotCount; ++i) errors_[i].clear();
        startQueue();
        currentBytes_ = 0;
        currentDropped_ = false;
    }
    void startQueue() {
        queue_ = {};
        queueBytes_ = 0;
        queueEntries_ = 0;
        queueDropped_ = false;
    }
    void badQueueEntry() {
        // queueEntries_ is the index of the entry at hand: for [{}, null, 7] the message is
        // "state.queue: [2]: expected an object or null".
        error(Slot::Queue, "[" + std::to_string(queueEntries_) + "]: expected an object or null");
        ++queueEntries_;
    }

    // The cases follow the type each member is read as; State and CurrentSong fall to the default,
    // and so would a new slot without a case.
    void wrongType(Slot slot) {
        switch (slot) {
            case Slot::DeviceId:
            case Slot::DeviceName:
            case Slot::Command:
            case Slot::ListenSource:
                return error(slot, "expected a string");
            case Slot::Revision:
            case Slot::AckCommandId:
            case Slot::QueueIndex:
            case Slot::Autoplay:
                return error(slot, "expected an integer");
            case Slot::Position:
            case Slot::Volume:
            case Slot::CurrentTime:
            case Slot::Duration:
            case Slot::StateVolume:
                return error(slot, "expected a number");
            case Slot::Muted:
            case Slot::IsPlaying:
            case Slot::Shuffle:
            case Slot::StateMuted:
                return error(slot, "expected a boolean");
            case Slot::Queue:
                return error(slot, "expected a list");
            default:
                return error(slot, "expected an object");
        }
    }

    // limit 0: unbounded (the caller bounds it).
    void text(Slot slot, const Scalar& value, std::size_t limit, std::string& out) {
        if (value.kind == Scalar::Kind::Null) {
            out.clear();
        } else if (value.kind != Scalar::Kind::String) {
            wrongType(slot);
        } else if (limit != 0 && value.text->size() > limit) {
            error(slot, "longer than " + std::to_string(limit) + " bytes");
        } else {
            out = std::move(*value.text);
        }
    }
    void integer(Slot slot, const Scalar& value, std::int64_t& out) {
        if (value.kind == Scalar::Kind::Null) {
            out = 0;
        } else if (value.kind == Scalar::Kind::Integer) {
            out = value.integer;
        } else if (value.kind == Scalar::Kind::Unsigned) {
            // A fraction, an exponent or a number beyond 64 bits arrives as a float.
            if (value.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return error(slot, "integer out of range");
            // The parser gives integers without a minus sign as unsigned, so a plain 5 comes this
            // way; 9223372036854775807 is the largest accepted.
            out = static_cast<std::int64_t>(value.unsignedInteger);
        } else {
            wrongType(slot);
        }
    }
    void number(Slot slot, const Scalar& value, double& out) {
        std::optional<double> read;
        optionalNumber(slot, value, read);
        out = read.value_or(0);
    }
    void optionalNumber(Slot slot, const Scalar& value, std::optional<double>& out) {
        if (value.kind == Scalar::Kind::Null) {
            out.reset();
        } else if (value.isNumber()) {
            out = value.asDouble();
        } else {
            wrongType(slot);
        }
    }
    void boolean(Slot slot, const Scalar& value, bool& out) {
        std::optional<bool> read;
        optionalBoolean(slot, value, read);
        out = read.value_or(false);
    }
    void optionalBoolean(Slot slot, const Scalar& value, std::optional<bool>& out) {
        if (value.kind == Scalar::Kind::Null) {
            out.reset();
        } else if (value.kind == Scalar::Kind::Boolean) {
            out = value.boolean;
        } else {
            wrongType(slot);
        }
    }

    // Not owned: the body must stay in place until the parse is over, as offsets and song spans
    // are taken from this pointer.
    const char* body_;
    const char** cursor_;
    std::vector<Open> stack_;
    std::string failure_;
    // The first error of each slot's latest value; an empty string means none.
    std::array<std::string, kSlotCount> errors_;

    PlaybackCommandRequest request_;
    std::optional<PlaybackState> state_;
    SongQueue::Builder queue_;
    std::size_t queueEntries_ = 0;
    std::size_t queueBytes_ = 0;
    std::size_t currentBytes_ = 0;
    bool queueDropped_ = false;
    bool currentDropped_ = false;
};

}  // namespace

// A body that is not JSON, or that the reader stopped, leaves the reader with
// its failure.
Result<PlaybackCommandRequest> readPlaybackCommandRequest(std::string_view body) {
    // One position shared by the iterators and the reader; it has to outlive the parse.
    const char* cursor = body.data();
    CommandReader reader(body, &cursor);
    // The result is not looked at, since a parse that stops has left its message in failure_ for
    // request().
    json::sax_parse(CursorIterator(&cursor), CursorIterator(body.data() + body.size()), &reader);
    return reader.request();
}

// Unlike heldSongBytes(), counts the current song even when it shares the queue's text: a 300-byte
// song in a queue of 1,000 bytes gives 1,300 here and 1,000 there.
std::size_t songObjectsWrittenSize(const PlaybackState& state) {
    std::size_t size = state.queue.songBytes();
    if (state.currentSong.present() && !state.currentSong.empty()) size += state.currentSong.size();
    return size;
}

}  // namespace auralcrate::playback
