/*
 * Stores songs as compact JSON text and finds entries and ids by scanning bytes for quotes,
 * brackets and commas. A Builder appends entries to one text while noting some start offsets, and
 * build freezes both into data that copies of the queue share. A lookup by index starts from the
 * nearest note and skips whole values; the song it returns is a span of that same block. The
 * scanners check bounds but not grammar, so they rely on valid JSON without whitespace between
 * tokens.
 */
#include "playback/song_text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

namespace auralcrate::playback {
namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The escape the replies write for a byte that an HTML parser could take for
// markup; nullptr for every other byte. These bytes occur only inside strings.
const char* markupEscape(char c) {
    switch (c) {
        case '<':
            return "\\u003c";
        case '>':
            return "\\u003e";
        case '&':
            return "\\u0026";
        default:
            return nullptr;
    }
}

constexpr std::size_t kEscapeLength = 6;

// How densely a queue notes where its entries start (see song_text.h).
constexpr std::size_t kEntriesPerNote = 64;
constexpr std::size_t kBytesPerNote = 4096;

// Walks compact JSON: the index just past the string literal opening at `at`.
std::size_t skipString(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Steps over the escaped byte, so an escaped quote does not end the literal.
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// The index just past the value starting at `at`.
std::size_t skipValue(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    const char first = text[at];
    if (first == '"') return skipString(text, at);
    if (first != '{' && first != '[') {
        // A number, true, false or null runs to the next separator: in 12,{} it ends at index 2.
        std::size_t i = at;
        while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
        return i;
    }
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Lands on the closing quote, which the loop's increment then passes; brackets inside
            // strings thus leave the depth alone.
            i = skipString(text, i) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// The text of a string literal; only one with an escape needs decoding.
std::string stringLiteralText(std::string_view literal) {
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    // With exceptions off, a literal that fails to parse gives a value that is not a string, and
    // so an empty result.
    const nlohmann::json decoded = nlohmann::json::parse(literal, nullptr, false);
    return decoded.is_string() ? decoded.get<std::string>() : std::string();
}

}  // namespace

// The fingerprint hashes the member, not the moved-from argument: text is declared first in the
// struct and so is initialised first. Keep that order.
SongTextBlock::SongTextBlock(std::string compact)
    : text(std::move(compact)), fingerprint(std::hash<std::string_view>{}(text)) {}

SongObject SongObject::fromCompactText(std::string compact) {
    auto block = std::make_shared<const SongTextBlock>(std::move(compact));
    // Read before the call below, where moving block into the parameter could come before the
    // length is evaluated.
    const std::size_t length = block->text.size();
    return SongObject(std::move(block), 0, length);
}

std::string_view SongObject::text() const {
    if (!block_) return {};
    return std::string_view(block_->text).substr(offset_, length_);
}

std::string SongObject::idText() const {
    return present() ? compactObjectIdText(text()) : std::string();
}

bool operator==(const SongObject& a, const SongObject& b) {
    if (!a.present() || !b.present()) return a.present() == b.present();
    if (a.length_ != b.length_) return false;
    // The same span of the same block is equal without reading its bytes.
    if (a.block_ == b.block_ && a.offset_ == b.offset_) return true;
    if (a.wholeBlock() && b.wholeBlock()) return a.block_->fingerprint == b.block_->fingerprint;
    return a.text() == b.text();
}

void SongQueue::Builder::startEntry() {
    // The comma goes in before the offset is taken, so a noted offset is the entry's first byte.
    // Offsets are held in 32 bits, which bounds the text to 4 GiB.
    if (count_ > 0) text_.push_back(',');
    const auto offset = static_cast<std::uint32_t>(text_.size());
    // Tiny entries are noted at 0, 64, 128 and so on. If entry 0 is 5000 bytes long, entry 1
    // starts at 5001 and is noted at once, since 5001 - 0 reaches 4096.
    if (noted_.empty() || count_ - noted_.back().first >= kEntriesPerNote ||
        offset - noted_.back().second >= kBytesPerNote)
        noted_.emplace_back(static_cast<std::uint32_t>(count_), offset);
    ++count_;
}

void SongQueue::Builder::addCompact(std::string_view entry) {
    startEntry();
    text_.append(entry);
}

void SongQueue::Builder::addCompacting(std::string_view json) {
    startEntry();
    appendCompactJson(text_, json);
}

void SongQueue::Builder::add(const SongObject& song) {
    addCompact(song.present() ? song.text() : std::string_view("null"));
}

SongQueue SongQueue::Builder::build() {
    SongQueue queue;
    // An empty queue has no data at all, so a queue with data has at least one entry.
    if (count_ == 0) return queue;
    // Kept for as long as any state or snapshot holds the queue: no spare room.
    text_.shrink_to_fit();
    noted_.shrink_to_fit();
    // The exchanges leave the builder empty, so its next entry starts a new text and is noted as
    // entry 0.
    queue.data_ =
        std::make_shared<const Data>(Data{std::make_shared<const SongTextBlock>(std::exchange(text_, {})),
                                          std::exchange(count_, 0), std::exchange(noted_, {})});
    return queue;
}

// The index must be below size(); a queue without entries has no data to read here.
std::pair<std::size_t, std::size_t> SongQueue::entrySpan(std::size_t index) const {
    const std::string_view text = data_->block->text;
    const auto& noted = data_->noted;
    // The last note at or before the entry; the first entry is always noted.
    auto after = std::upper_bound(noted.begin(), noted.end(), index,
                                  [](std::size_t wanted, const auto& note) { return wanted < note.first; });
    // With notes at entries 0 and 64, entry 70 starts from 64 and skips six values, the extra 1
    // passing the comma after each.
    const auto& from = *std::prev(after);
    std::size_t start = from.second;
    for (std::size_t entry = from.first; entry < index; ++entry) start = skipValue(text, start) + 1;
    std::size_t end = 0;
    if (index + 1 == data_->count) {
        end = text.size();
    } else if (after != noted.end() && after->first == index + 1) {
        end = after->second - 1;  // a long entry: the next one is noted
    } else {
        end = skipValue(text, start);
    }
    return {start, end - start};
}

SongObject SongQueue::at(std::size_t index) const {
    const auto [start, length] = entrySpan(index);
    if (std::string_view(data_->block->text).substr(start, length) == "null") return {};
    // The song shares ownership of the whole block: it outlives the queue, but also keeps the
    // queue's full text in memory.
    return SongObject(data_->block, start, length);
}

std::string_view SongQueue::text() const {
    return data_ ? std::string_view(data_->block->text) : std::string_view();
}

std::size_t SongQueue::songBytes() const {
    // Two entries have one comma: {},null is 7 bytes, giving 6.
    return empty() ? 0 : data_->block->text.size() - (size() - 1);
}

std::optional<std::size_t> SongQueue::findId(const std::string& id) const {
    const std::string_view text = this->text();
    std::size_t start = 0;
    // Walks from the front without the notes, since the entries before a match must be read
    // anyway. An empty id matches the first entry that is null or has no text id.
    for (std::size_t i = 0; i < size(); ++i) {
        const std::size_t end = skipValue(text, start);
        const std::string_view entry = text.substr(start, end - start);
        const std::string entryId = entry == "null" ? std::string() : compactObjectIdText(entry);
        if (entryId == id) return i;
        start = end + 1;
    }
    return std::nullopt;
}

bool operator==(const SongQueue& a, const SongQueue& b) {
    // Two empty queues also end here, both pointers being null.
    if (a.data_ == b.data_) return true;
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    // Two queues of the same length and fingerprint are taken as equal
    // without reading them: this comparison runs while the session is held.
    return a.data_->block->text.size() == b.data_->block->text.size() &&
           a.data_->block->fingerprint == b.data_->block->fingerprint;
}

void appendCompactJson(std::string& out, std::string_view json) {
    bool inString = false;
    std::size_t run = 0;  // the first byte not copied yet: bytes go in runs
    const auto copyRun = [&](std::size_t end) { out.append(json.substr(run, end - run)); };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // an escape's second byte never ends the string
            } else if (c == '"') {
                inString = false;
            } else if (const char* escape = markupEscape(c)) {
                copyRun(i);
                out.append(escape);
                run = i + 1;
            }
        } else if (isJsonSpace(c)) {
            // Whitespace is dropped by ending the run before it and starting the next one after
            // it; between adjacent spaces the run is empty.
            copyRun(i);
            run = i + 1;
        } else {
            inString = c == '"';
        }
    }
    // If the last byte was whitespace, run equals the size and nothing is appended.
    copyRun(json.size());
}

// Must follow the same rules as appendCompactJson. For { "a": "<" }, 12 bytes, it gives 14: four
// spaces go and the markup byte grows from one to six.
std::size_t compactJsonLength(std::string_view json) {
    std::size_t length = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!inString) {
            if (isJsonSpace(c)) continue;
            inString = c == '"';
            ++length;
        } else if (c == '\\') {
            ++i;
            length += 2;
        } else {
            length += markupEscape(c) ? kEscapeLength : 1;
            inString = c != '"';
        }
    }
    return length;
}

std::string compactObjectIdText(std::string_view object) {
    std::string id;
    // {"key":value,"key":value}
    std::size_t i = 1;
    // For {} the byte at 1 is the closing brace, so the loop does not run and the id stays empty.
    while (i < object.size() && object[i] == '"') {
        const std::size_t keyEnd = skipString(object, i);
        const std::string_view key = object.substr(i, keyEnd - i);
        const bool isId =
            key == "\"id\"" || (key.find('\\') != std::string_view::npos && stringLiteralText(key) == "id");
        const std::size_t valueStart = keyEnd + 1;  // past the colon
        // Skips a nested object or list whole, so an "id" inside it is not taken for the song's
        // own.
        const std::size_t valueEnd = skipValue(object, valueStart);
        if (isId) {
            // A later id that is not a text clears an earlier one: {"id":"a","id":5} gives an
            // empty id.
            id = valueStart < object.size() && object[valueStart] == '"'
                     ? stringLiteralText(object.substr(valueStart, valueEnd - valueStart))
                     : std::string();
        }
        // In {"id":"7"} the value ends at 9, so i becomes 10, the size, and the loop stops.
        i = valueEnd + 1;  // past the comma (or the closing brace)
    }
    return id;
}

}  // namespace auralcrate::playback
