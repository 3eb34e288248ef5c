#include <array>
#include <utility>

#include "db/migrations/v0_5/v0_5.h"
#include "support/unicode_text.h"

namespace auralcrate::db::migrations::v0_5 {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSeparators = {{
    {"-", " "},
    {"\u2013", " "},
    {"\u2014", " "},
    {"_", " "},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAliases = {{
    {"lo fi", "lofi"},
    {"hip hop", "hiphop"},
    {"r&b", "rnb"},
    {"r & b", "rnb"},
}};

constexpr std::array<std::string_view, 4> kSuffixes = {" beats", " music", " songs", " soundtracks"};

}  // namespace

std::string canonicalizeGenre(std::string_view name) {
    std::string s = text::toLower(text::trimSpace(name));
    for (const auto& [from, to] : kSeparators) s = text::replaceAll(s, from, to);
    std::string joined;
    for (const std::string& field : text::splitFields(s)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(field);
    }
    s = std::move(joined);
    for (const auto& [key, value] : kAliases) {
        if (s == key) return std::string(value);
        s = text::replaceAll(s, key, value);
    }
    for (std::string_view suffix : kSuffixes) {
        if (s.ends_with(suffix)) s.resize(s.size() - suffix.size());
    }
    return text::trimSpace(s);
}

}  // namespace auralcrate::db::migrations::v0_5
