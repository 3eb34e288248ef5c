/*
 * Reads the named key and, when there is none, draws one, offers it to the table and reads back
 * what the table holds. serverKey wraps this so that its caller gets a key even when the database
 * or the given random source fails, though such a key is not stored.
 */
#include "auth/server_key.h"

#include <array>
#include <cstdint>
#include <optional>

#include "support/hex_text.h"
#include "support/log.h"

namespace auralcrate::auth {
namespace {

constexpr std::size_t kKeyBytes = 32;

Result<std::string> drawKey(const RandomSource& random) {
    std::array<std::uint8_t, kKeyBytes> bytes{};
    if (auto drawn = random(bytes.data(), bytes.size()); !drawn) return drawn.error();
    return support::lowerHex(bytes.data(), bytes.size());
}

Result<std::optional<std::string>> readKey(db::Database& db, std::string_view name) {
    auto row = db.queryRow("SELECT value FROM server_keys WHERE name = ?", {std::string(name)});
    if (!row) return row.error();
    if (!row->has_value()) return std::optional<std::string>();
    // Counted in characters of the stored text: a key drawn here has 64 of them, two for each
    // byte.
    if ((*row)->text(0).size() < kKeyBytes) return internal("the stored key is too short");
    return std::optional<std::string>((*row)->text(0));
}

}  // namespace

Result<std::string> storedServerKey(db::Database& db, std::string_view name, const RandomSource& random) {
    // Read first: a start with its key stored writes nothing.
    auto kept = readKey(db, name);
    if (!kept) return kept.error();
    if (*kept) return **kept;
    auto fresh = drawKey(random);
    if (!fresh) return fresh.error();
    // Of two processes that start together, the first key stored is the one.
    auto stored = db.exec("INSERT INTO server_keys (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
                          {std::string(name), *fresh});
    if (!stored) return stored.error();
    // The insert also succeeds when another process's row was already there and ours was dropped,
    // so returning the fresh key could hand out one that is not stored.
    kept = readKey(db, name);
    if (!kept) return kept.error();
    if (!*kept) return internal("the stored key is missing");
    return **kept;
}

std::string serverKey(db::Database& db, std::string_view name, const RandomSource& random) {
    auto stored = storedServerKey(db, name, random);
    if (stored) return *stored;
    log::printf("server key \"{}\": cannot be kept ({}); one for this run only", name,
                stored.error().message);
    // Drawn from the default source, not from `random`, whose failure may be what led here.
    auto fresh = drawKey(uuidgen::secureRandom);
    return fresh ? *fresh : std::string();
}

}  // namespace auralcrate::auth
