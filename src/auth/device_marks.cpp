/*
 * Makes and checks the signed marks that a browser keeps for the user names it was given them for.
 * A cookie value is a list of marks, each made of an issue time, a random nonce and an HMAC over
 * both and the name. The name is not written in the mark, so a mark can only be tested against a
 * name that is supplied. No marks are stored here: validity rests on the key and the clock, and
 * with an empty key no mark is valid or issued.
 */
#include "auth/device_marks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <vector>

#include "support/hex_text.h"

namespace auralcrate::auth {
namespace {

constexpr std::size_t kNonceBytes = 16;
constexpr std::size_t kSignatureHexDigits = 64;  // SHA-256
constexpr char kMarkSeparator = '~';

// The three views point into the text that was parsed, so they must not outlive it.
struct ParsedMark {
    std::string_view issued;
    std::string_view nonce;
    std::string_view signature;
    std::int64_t issuedSeconds = 0;
};

// Upper case is refused, so each value has one accepted spelling, and the exact length is what
// lets valid() compare a fixed number of digits.
bool isLowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// "<issued>.<nonce>.<signature>"; nullopt for anything else.
std::optional<ParsedMark> parse(std::string_view mark) {
    const std::size_t first = mark.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = mark.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    ParsedMark parsed{mark.substr(0, first), mark.substr(first + 1, second - first - 1),
                      mark.substr(second + 1)};
    // Up to 18 digits fit a signed 64-bit integer, so the conversion below cannot overflow.
    if (parsed.issued.empty() || parsed.issued.size() > 18) return std::nullopt;
    auto [end, ec] = std::from_chars(parsed.issued.data(), parsed.issued.data() + parsed.issued.size(),
                                     parsed.issuedSeconds);
    // The end check refuses text with a tail, such as "12x", which from_chars would otherwise read
    // as 12.
    if (ec != std::errc() || end != parsed.issued.data() + parsed.issued.size() || parsed.issuedSeconds < 0)
        return std::nullopt;
    if (!isLowerHex(parsed.nonce, kNonceBytes * 2) || !isLowerHex(parsed.signature, kSignatureHexDigits))
        return std::nullopt;
    return parsed;
}

// The cookie's marks, at most the ones a browser is given: a longer list
// was not made here and costs no more than that to look at.
std::vector<std::string_view> marksOf(std::string_view marks) {
    std::vector<std::string_view> out;
    // For "a~b" this yields a, then b. Empty pieces, as in "a~~b", are yielded too and count
    // towards the bound; parse() refuses them later.
    while (!marks.empty() && out.size() < kDeviceMarksKept) {
        const std::size_t end = marks.find(kMarkSeparator);
        out.push_back(marks.substr(0, end));
        marks = end == std::string_view::npos ? std::string_view() : marks.substr(end + 1);
    }
    return out;
}

bool current(const ParsedMark& mark, std::int64_t nowSeconds) {
    const std::int64_t age = nowSeconds - mark.issuedSeconds;
    // The age is negative when the clock was set back after the issue, so a mark is accepted up to
    // one lifetime ahead as well as behind.
    return age <= kDeviceMarkLifetimeSeconds && age >= -kDeviceMarkLifetimeSeconds;
}

}  // namespace

std::string DeviceMarks::signature(std::string_view issued, std::string_view nonce,
                                   std::string_view username) const {
    // The name last: the fields before it have fixed forms, so no name can
    // make one mark's text read as another's.
    std::string text = "device mark ";
    // The issue time is signed as the text it was written in, not as a number, so "07" and "7"
    // give different signatures.
    text.append(issued).append(" ").append(nonce).append(" ").append(username);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac.data(), &length);
    return support::lowerHex(mac.data(), length);
}

bool DeviceMarks::valid(std::string_view mark, std::string_view username, std::string_view& nonce) const {
    if (key_.empty()) return false;
    auto parsed = parse(mark);
    if (!parsed || !current(*parsed, clock_.nowSeconds())) return false;
    const std::string expected = signature(parsed->issued, parsed->nonce, username);
    // Compares in constant time, so the duration does not tell how many digits matched. The nonce
    // is handed out only after this has passed, as a view into the mark.
    if (CRYPTO_memcmp(expected.data(), parsed->signature.data(), kSignatureHexDigits) != 0) return false;
    nonce = parsed->nonce;
    return true;
}

std::string DeviceMarks::validFor(std::string_view marks, std::string_view username) const {
    for (std::string_view mark : marksOf(marks)) {
        std::string_view nonce;
        if (valid(mark, username, nonce)) return std::string(nonce);
    }
    return "";
}

std::optional<std::string> DeviceMarks::renewed(std::string_view marks, std::string_view username) const {
    if (key_.empty()) return std::nullopt;
    std::array<std::uint8_t, kNonceBytes> bytes{};
    // Without random bytes there is no new mark, and the caller gets nullopt instead of a list.
    if (!random_(bytes.data(), bytes.size())) return std::nullopt;
    const std::string issued = std::to_string(clock_.nowSeconds());
    const std::string nonce = support::lowerHex(bytes.data(), bytes.size());
    std::string out = issued + "." + nonce + "." + signature(issued, nonce, username);
    // Starts at 1 for the new mark, which stands first. The carried marks keep their order behind
    // it, so when the bound is reached the last ones in the list drop out.
    std::size_t kept = 1;
    for (std::string_view mark : marksOf(marks)) {
        if (kept == kDeviceMarksKept) break;
        std::string_view ownNonce;
        auto parsed = parse(mark);
        // Drops malformed and outdated marks and this name's earlier ones, which the new mark
        // replaces. Renewing A with marks for A and B gives the new A, then B. B's signature
        // cannot be checked without its name, so it is carried over unchanged and tested when that
        // name is supplied.
        if (!parsed || !current(*parsed, clock_.nowSeconds()) || valid(mark, username, ownNonce)) continue;
        out.append(1, kMarkSeparator).append(mark);
        ++kept;
    }
    return out;
}

}  // namespace auralcrate::auth
