/*
 * Draws session ids as hex text, checks the form of ids, and digests an id into its database key.
 */
#include "auth/session_id.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "support/hex_text.h"

namespace auralcrate::auth {

Result<std::string> generateSessionId(const RandomSource& random) {
    std::array<std::uint8_t, kSessionIdBytes> bytes{};
    if (auto drawn = random(bytes.data(), bytes.size()); !drawn) {
        return drawn.error().wrap("generate session id: ");
    }
    return support::lowerHex(bytes.data(), bytes.size());
}

bool isWellFormedSessionId(std::string_view id) {
    if (id.size() != kSessionIdBytes * 2) return false;
    for (char c : id) {
        // Upper case is refused: the key is a digest of the text, so the same bytes in other
        // letters would give a different key.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string sessionKey(std::string_view id) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(id.data(), id.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // The buffer has room for the largest digest; only the 32 bytes SHA-256 wrote are turned into
    // 64 characters.
    return support::lowerHex(digest.data(), length);
}

}  // namespace auralcrate::auth
