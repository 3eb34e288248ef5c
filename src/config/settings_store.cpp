/*
 * Loads the settings record from key and text rows and writes it back, walking the same field
 * table both ways. A read starts from the defaults and overlays the stored values, so a missing
 * row or an unparsable number leaves the default in place. A save turns each field into text by
 * its type and replaces its row.
 */
#include "config/settings_store.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "config/fields.h"

namespace auralcrate::config {
namespace {

// A base-10 integer with an optional sign and nothing else around it.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // from_chars takes no leading plus, so one is removed first: "+12" gives 12, while "++12" and
    // a lone "+" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A good error code is not enough: "12x" yields 12 and stops at the x, so the end is checked
    // too.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal floating-point number (also "inf" and "nan"); out-of-range values
// do not parse.
std::optional<double> parseReal(std::string_view text) {
    // Needed for the "+Inf" that realToStorage writes; from_chars itself reads "Inf" and "NaN" in
    // either case.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fixed-point with exactly two decimals; the special values in the form the
// reader accepts back.
std::string realToStorage(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Saving rounds: -14.256 is stored as -14.26 and reads back as that.
    return fmt::format("{:.2f}", value);
}

struct ToStorage {
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return realToStorage(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
};

// Booleans are true only for the exact text "true", so a stored row always
// decides, even against a default of true.
void assignFromStorage(std::string& field, const std::string& text) {
    field = text;
}
void assignFromStorage(std::int64_t& field, const std::string& text) {
    if (auto v = parseInteger(text)) field = *v;
}
void assignFromStorage(double& field, const std::string& text) {
    if (auto v = parseReal(text)) field = *v;
}
void assignFromStorage(bool& field, const std::string& text) {
    field = text == "true";
}

}  // namespace

Status SettingsStore::get(Settings& out) const {
    std::shared_lock lock(lock_);
    out = Settings{};
    auto rows = db_.query("SELECT key, value FROM settings");
    if (!rows) return rows.error();

    // std::less<> lets find take the field's string_view without building a string.
    std::map<std::string, std::string, std::less<>> stored;
    for (const auto& row : rows->rows) {
        if (row.size() < 2 || row.isNull(0) || row.isNull(1)) continue;
        stored[row.text(0)] = row.text(1);
    }
    for (const auto& field : detail::kFields) {
        auto it = stored.find(field.key);
        // The older key counts only while the current one has no row, so the first successful save
        // ends its effect.
        if (it == stored.end() && field.key == detail::kAllowUserFlagsKey) {
            it = stored.find(detail::kLegacyAllowUserFlagsKey);
        }
        if (it == stored.end()) continue;
        std::visit([&](auto member) { assignFromStorage(out.*member, it->second); }, field.member);
    }
    return {};
}

Status SettingsStore::set(const Settings& settings) {
    std::unique_lock lock(lock_);
    for (const auto& field : detail::kFields) {
        std::string value =
            std::visit([&](auto member) { return ToStorage{}(settings.*member); }, field.member);
        auto written = db_.exec("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
                                {std::string(field.key), std::move(value)});
        if (!written) return written.error();
    }
    return {};
}

}  // namespace auralcrate::config
