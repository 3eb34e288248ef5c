// Song objects as the clients sent them: compact JSON text, never turned into
// a tree. The server reads only a song's "id"; the replies and stream frames
// splice the text in as it is. A text is immutable and shared, so copying a
// state, a session or a snapshot copies pointers, and a queue keeps all of its
// entries in one text, with where some of them start: one entry in 64 at
// least, and every one that starts 4 KiB or more past the last one noted. An
// entry is then found by walking at most 4 KiB of the text, and the notes take
// a fraction of a byte per entry however small the entries are.
//
// Every text here is "compact": valid JSON as the reader checked it, with the
// whitespace outside strings removed and "<", ">" and "&" written as the
// six-character escapes the replies use, so its size is what a reply writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace auralcrate::playback {

// One run of compact text and its fingerprint, taken once when it is made so
// that "is this the same text" never needs the bytes again.
struct SongTextBlock {
    explicit SongTextBlock(std::string compact);
    const std::string text;
    const std::uint64_t fingerprint;
};

// One song object, or none (absent, and what a null queue entry gives).
class SongObject {
public:
    SongObject() = default;
    // Trusts its argument to be a compact JSON object (see above).
    static SongObject fromCompactText(std::string compact);

    bool present() const { return block_ != nullptr; }
    // Present but without members: the replies leave such a current song out.
    bool empty() const { return text() == "{}"; }
    std::string_view text() const;
    std::size_t size() const { return length_; }
    // Its "id" as text; "" when absent, not a text, or the song is absent.
    std::string idText() const;
    // Whether it is one of the entries of the text of `block`.
    bool sharesTextWith(const SongTextBlock* block) const { return block_ && block_.get() == block; }

    // Same text, byte for byte. Whole texts compare by length and
    // fingerprint; an entry viewed in a queue's text compares its bytes.
    friend bool operator==(const SongObject& a, const SongObject& b);

private:
    friend class SongQueue;
    SongObject(std::shared_ptr<const SongTextBlock> block, std::size_t offset, std::size_t length)
        : block_(std::move(block)), offset_(offset), length_(length) {}
    bool wholeBlock() const { return offset_ == 0 && length_ == block_->text.size(); }

    std::shared_ptr<const SongTextBlock> block_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

// The queue: song objects and nulls, in order.
class SongQueue {
public:
    // Collects entries into one text; build() hands it over.
    class Builder {
    public:
        // A compact object or "null".
        void addCompact(std::string_view entry);
        // Appends the compact form of `json`, valid JSON that may hold whitespace.
        void addCompacting(std::string_view json);
        void add(const SongObject& song);
        void addNull() { addCompact("null"); }
        SongQueue build();

    private:
        void startEntry();
        std::string text_;
        std::size_t count_ = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> noted_;  // (entry, where it starts)
    };

    SongQueue() = default;

    std::size_t size() const { return data_ ? data_->count : 0; }
    bool empty() const { return size() == 0; }
    // The entry, sharing the queue's text; absent for a null entry.
    SongObject at(std::size_t index) const;
    // The entries joined by commas, as they go between the brackets of a list.
    std::string_view text() const;
    // What the entries take as written, the commas between them left out.
    std::size_t songBytes() const;
    const SongTextBlock* block() const { return data_ ? data_->block.get() : nullptr; }
    // The index of the first entry whose "id" as text is `id` (a null entry's
    // is ""), if any.
    std::optional<std::size_t> findId(const std::string& id) const;

    // Same entries: the same text, or texts of the same length and fingerprint.
    friend bool operator==(const SongQueue& a, const SongQueue& b);

private:
    struct Data {
        std::shared_ptr<const SongTextBlock> block;
        std::size_t count = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> noted;  // (entry, where it starts), by entry
    };
    // Where the entry starts in the text and how long it is.
    std::pair<std::size_t, std::size_t> entrySpan(std::size_t index) const;

    std::shared_ptr<const Data> data_;
};

// Appends the compact form of `json` (valid JSON) to `out`; compactLength is
// how many bytes that appends.
void appendCompactJson(std::string& out, std::string_view json);
std::size_t compactJsonLength(std::string_view json);

// The "id" member of a compact object as text ("" when missing or not a text);
// of repeated "id" members the last counts, as in any JSON object reader.
std::string compactObjectIdText(std::string_view object);

}  // namespace auralcrate::playback
