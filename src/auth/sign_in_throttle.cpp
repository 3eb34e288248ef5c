#include "auth/sign_in_throttle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace auralcrate::auth {
namespace {

// A count is keyed by a digest of what it counts, so a user name or
// forwarded address of any length keeps the same few bytes per count.
std::string digestOf(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace

SignInThrottle::Admission SignInThrottle::admit(const SignInTry& attempt) {
    const std::int64_t now = clock_.nowNanos();
    Admission admission;
    if (!attempt.mark.empty()) {
        const std::string mark = digestOf(attempt.mark);
        std::lock_guard lock(mutex_);
        admission.waitSeconds = marks_.waitSeconds(mark, now);
        if (admission.waitSeconds > 0) return admission;
        marks_.fail(mark, now);
        admission.counted.mark = mark;
        return admission;
    }
    const std::string account = digestOf(attempt.username);
    const std::string address = digestOf(attempt.address);
    std::lock_guard lock(mutex_);
    admission.waitSeconds =
        std::max(accounts_.waitSeconds(account, now), addresses_.waitSeconds(address, now));
    if (admission.waitSeconds > 0) return admission;
    accounts_.fail(account, now);
    addresses_.fail(address, now);
    admission.counted.account = account;
    admission.counted.address = address;
    return admission;
}

void SignInThrottle::settle(const Counted& counted, SignInOutcome outcome) {
    const std::int64_t now = clock_.nowNanos();
    std::lock_guard lock(mutex_);
    const bool marked = !counted.mark.empty();
    switch (outcome) {
        case SignInOutcome::Succeeded:
            if (marked) marks_.forget(counted.mark);
            break;
        case SignInOutcome::WrongPassword:
            return;
        case SignInOutcome::UnknownName:
            // The name has no account to keep a count for: its try stays
            // the address's (or the mark's) alone.
            if (!marked) accounts_.takeBack(counted.account, now);
            return;
        case SignInOutcome::Undecided:
            if (marked) marks_.takeBack(counted.mark, now);
            break;
    }
    if (!marked) {
        accounts_.takeBack(counted.account, now);
        addresses_.takeBack(counted.address, now);
    }
}

}  // namespace auralcrate::auth
