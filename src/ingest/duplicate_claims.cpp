/*
 * Builds the folded key and lets one holder at a time have it: claim blocks while the key is in
 * the shared set, and the end of the Hold takes it out and wakes the waiters.
 */
#include "ingest/duplicate_claims.h"

namespace auralcrate::ingest {
namespace {

std::string foldLikeSql(const std::string& text) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(' ');
    std::string folded = text.substr(begin, end - begin + 1);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

std::string duplicateKey(const std::string& artist, const std::string& title) {
    // A NUL never occurs in a tag text, so no two pairs give one key.
    return foldLikeSql(artist) + '\0' + foldLikeSql(title);
}

DuplicateKeyClaims::Hold::~Hold() {
    // A moved-from Hold has a null pointer, so the key is released only once.
    if (claims_ != nullptr) claims_->release(key_);
}

DuplicateKeyClaims::Hold DuplicateKeyClaims::claim(const std::string& key) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_.count(key) == 0; });
    held_.insert(key);
    return Hold(*this, key);
}

void DuplicateKeyClaims::release(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }
    // Waiters may want different keys; waking just one could pick a thread whose key is still
    // held.
    released_.notify_all();
}

}  // namespace auralcrate::ingest
