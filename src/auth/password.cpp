/*
 * Hashing and checking both refuse unhashable input first, then go through runCrypt, which takes a
 * place in the password gate, counts the run and calls the crypt library. A refused password
 * therefore costs no bcrypt run and never waits at the gate.
 */
#include "auth/password.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <utf8proc.h>

#include <atomic>
#include <memory>
#include <optional>

#include "auth/password_gate.h"
#include "support/party.h"

namespace auralcrate::auth {
namespace {

constexpr const char* kBcryptPrefix = "$2a$";

std::atomic<std::uint64_t> hashesRun{0};

// The phrase is handed over as a C string, which ends at the first NUL: "abc", a NUL and "x" would
// hash just like "abc".
bool hashable(std::string_view password) {
    return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string_view::npos;
}

// crypt_rn with its 32 KiB work area on the heap (request threads have small
// stacks), within the party's share of the cores that hashing may take.
std::optional<std::string> runCrypt(const std::string& phrase, const char* setting) {
    // May block until a place is free. It is held until the function returns, on failure too, and
    // is taken before the work area is allocated, so a waiting thread holds none.
    auto place = PasswordGate::shared().enter(support::currentParty());
    hashesRun.fetch_add(1, std::memory_order_relaxed);
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
    // The library may report failure by a text starting with '*', which no valid hash does, as
    // well as by null.
    if (out == nullptr || out[0] == '*') return std::nullopt;
    return std::string(out);
}

}  // namespace

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t codePoint = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes, remaining, &codePoint);
        // An invalid sequence gives a negative length; stepping one byte keeps the loop moving and
        // counts that byte as one.
        if (n <= 0) n = 1;
        bytes += n;
        remaining -= n;
        ++count;
    }
    return count;
}

Result<std::string> hashPassword(std::string_view password) {
    if (password.size() > kMaxPasswordBytes) return invalid("password must be at most 72 bytes");
    if (!hashable(password)) return invalid("password must not contain NUL characters");
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(kBcryptPrefix, kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr) {
        return internal("bcrypt: could not generate a salt");
    }
    auto hash = runCrypt(std::string(password), setting);
    if (!hash) return internal("bcrypt: hashing failed");
    return *hash;
}

bool verifyPassword(std::string_view password, const std::string& hash) {
    if (!hashable(password) || hash.empty()) return false;
    // The stored hash serves as the setting: its prefix, cost and salt are read from it, so hashes
    // made at another cost still verify.
    auto computed = runCrypt(std::string(password), hash.c_str());
    // Sizes must match first, as the comparison reads hash.size() bytes of both. It takes the same
    // time wherever they differ.
    return computed && computed->size() == hash.size() &&
           CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

const std::string& standInHash() {
    // Only the setting (cost and salt) decides what a check costs; the hash
    // part after it is one that no check computes in practice.
    static const std::string hash = [] {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        std::string text = crypt_gensalt_rn(kBcryptPrefix, kBcryptCost, nullptr, 0, setting, sizeof setting)
                               ? setting
                               : "$2a$10$standinstandinstandinu";
        // The setting's 29 characters and these 31 make 60, the length of a real bcrypt hash.
        return text + std::string(31, '.');
    }();
    return hash;
}

std::uint64_t passwordHashesRun() {
    return hashesRun.load(std::memory_order_relaxed);
}

}  // namespace auralcrate::auth
