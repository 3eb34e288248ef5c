// Device marks: what a browser carries to show that it has signed in to an
// account before, so that its sign-ins are slowed on their own count and
// nobody else's guessing locks it out (auth/sign_in_throttle.h). A mark is
// the time it was given, a random nonce and an HMAC-SHA256 of both and the
// account's name under a key only the server knows; it holds no name
// itself, and a mark for one account is no mark for another. A successful
// sign-in gives a new one. One browser keeps the marks of a few accounts
// (a household's shared computer), newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session_id.h"
#include "support/clock.h"

namespace auralcrate::auth {

// A mark is valid this long after it was given; each success gives a fresh one.
inline constexpr std::int64_t kDeviceMarkLifetimeSeconds = 365 * 24 * 60 * 60;
// Marks of different accounts kept together by one browser.
inline constexpr std::size_t kDeviceMarksKept = 4;
// The name of the server key that signs them (auth/server_key.h).
inline constexpr const char* kDeviceMarkKeyName = "device marks";

class DeviceMarks {
public:
    // `key`: the server's secret (auth/server_key.h); with none, no mark is
    // given or valid.
    DeviceMarks(std::string key, const Clock& clock, RandomSource random = uuidgen::secureRandom)
        : key_(std::move(key)), clock_(clock), random_(std::move(random)) {}
    DeviceMarks(const DeviceMarks&) = delete;
    DeviceMarks& operator=(const DeviceMarks&) = delete;

    // The nonce of the first mark among `marks` (the cookie's value) that is
    // valid for the account now; "" when none is.
    std::string validFor(std::string_view marks, std::string_view username) const;

    // The marks to keep after a success for the account: a new mark for it
    // first, then the others the browser has (not this account's), at most
    // kDeviceMarksKept. nullopt when the random source fails.
    std::optional<std::string> renewed(std::string_view marks, std::string_view username) const;

private:
    std::string signature(std::string_view issued, std::string_view nonce, std::string_view username) const;
    bool valid(std::string_view mark, std::string_view username, std::string_view& nonce) const;

    const std::string key_;
    const Clock& clock_;
    RandomSource random_;
};

}  // namespace auralcrate::auth
