/*
 * Makes version-4 UUIDs from a random source and version-5 UUIDs from a SHA-1 hash, both through
 * the same stamping and formatting steps. When the random source reports an error, the generator
 * logs it and hashes the clock's time as a name instead, so callers get an id either way.
 */
#include "uuidgen/uuid.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <climits>

#include "support/log.h"

namespace auralcrate::uuidgen {
namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

// 6ba7b812-9dad-11d1-80b4-00c04fd430c8, the OID name space of RFC 4122.
constexpr UuidBytes kOidNamespace = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                     0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

void stampVersion(UuidBytes& b, std::uint8_t version) {
    // Only the high half of byte 6 is replaced: with version 4, 0xab becomes 0x4b. In byte 8 the
    // top two bits become 10, so 0xff becomes 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | (version << 4));
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

std::string format(const UuidBytes& b) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0f]);
    }
    return out;
}

}  // namespace

Status secureRandom(std::uint8_t* out, std::size_t size) {
    // RAND_bytes takes its length as an int, so a larger size must be refused before the cast.
    if (size > static_cast<std::size_t>(INT_MAX)) return internal("request too large");
    if (RAND_bytes(out, static_cast<int>(size)) == 1) return {};
    unsigned long code = ERR_get_error();
    if (code == 0) return internal("RAND_bytes failed");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return internal(buf);
}

std::string oidNameUUID(std::string_view name) {
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    std::string input(reinterpret_cast<const char*>(kOidNamespace.data()), kOidNamespace.size());
    input.append(name);
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    UuidBytes b{};
    // SHA-1 yields 20 bytes; the first 16 are kept. The same name gives the same UUID each time.
    std::copy_n(digest.begin(), b.size(), b.begin());
    stampVersion(b, 5);
    return format(b);
}

std::string generateUUID(const RandomSource& random, const Clock& clock) {
    UuidBytes b{};
    Status drawn = random(b.data(), b.size());
    if (drawn) {
        stampVersion(b, 4);
        return format(b);
    }
    log::printf("GenerateUUID: secure random source failed: {}; using a time-based name UUID",
                drawn.error().message);
    // Whatever the failed source left in the buffer is dropped.
    return oidNameUUID(std::to_string(clock.nowNanos()));
}

std::string generateUUID() {
    return generateUUID(secureRandom);
}

}  // namespace auralcrate::uuidgen
