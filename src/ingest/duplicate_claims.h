// The duplicate keys (artist and title, folded as the duplicate check folds
// them) that files of one pass are importing right now.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace auralcrate::ingest {

// The key the duplicate check compares: both texts without surrounding spaces
// and with ASCII letters in lower case, as SQL's LOWER(TRIM(...)) gives them.
std::string duplicateKey(const std::string& artist, const std::string& title);

// A file claims its key before it looks for a duplicate and keeps it until its
// song is stored (or it failed). A second file with the same key waits for the
// first, so its check sees the first one's song and it is skipped like any
// duplicate found in the library; without the claim both would pass the check
// while neither is stored yet, and both would become songs.
class DuplicateKeyClaims {
public:
    class Hold {
    public:
        Hold(DuplicateKeyClaims& claims, std::string key) : claims_(&claims), key_(std::move(key)) {}
        ~Hold();
        Hold(Hold&& other) noexcept : claims_(other.claims_), key_(std::move(other.key_)) {
            other.claims_ = nullptr;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

    private:
        DuplicateKeyClaims* claims_;
        std::string key_;
    };

    // Waits while another file holds the key, then holds it.
    Hold claim(const std::string& key);

private:
    void release(const std::string& key);

    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> held_;
};

}  // namespace auralcrate::ingest
