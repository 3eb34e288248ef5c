/*
 * Turns a search query into LIKE patterns and then into an SQL condition on a genre name. Both
 * sides are reduced before they are compared: the query is split into candidates that lose
 * everything but letters and decimal digits, while the SQL strips four separators from the stored
 * name. The patterns built here are meant to be passed on to the clause builder, which adds one
 * placeholder and one value for each.
 */
#include "api/catalogue/search_tokens.h"

#include <algorithm>
#include <set>

#include <utf8proc.h>

#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

// Counted in UTF-8 bytes, not characters: "r" is dropped, but a single letter such as "é" takes
// two bytes and stays.
constexpr std::size_t kMinTokenBytes = 2;
constexpr std::size_t kMaxRunLength = 4;

bool isLetterOrDecimalDigit(utf8proc_int32_t codePoint) {
    switch (utf8proc_category(codePoint)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

std::string joinWords(const std::vector<std::string>& words, std::size_t from, std::size_t count) {
    std::string joined = words[from];
    for (std::size_t i = from + 1; i < from + count; ++i) joined += " " + words[i];
    return joined;
}

}  // namespace

std::string normalizeGenreSearchToken(std::string_view text) {
    const std::string lower = text::toLower(text);
    std::string out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(lower.data());
    for (std::size_t i = 0; i < lower.size();) {
        utf8proc_int32_t codePoint = 0;
        const auto length =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(lower.size() - i), &codePoint);
        if (length <= 0) {  // toLower leaves no invalid bytes; step over one all the same
            ++i;
            continue;
        }
        if (isLetterOrDecimalDigit(codePoint)) out.append(lower, i, static_cast<std::size_t>(length));
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::vector<std::string> buildNormalizedGenrePatterns(std::string_view query) {
    // The whole query goes in first, so a query of more than four words still gives one token
    // covering all of it.
    std::vector<std::string> candidates{std::string(query)};
    const std::vector<std::string> words = text::splitFields(text::toLower(query));
    candidates.insert(candidates.end(), words.begin(), words.end());
    // For "a b c" this adds "a b", "b c" and then "a b c"; with fewer than two words the loop does
    // not run.
    for (std::size_t run = 2; run <= std::min(kMaxRunLength, words.size()); ++run) {
        for (std::size_t from = 0; from + run <= words.size(); ++from) {
            candidates.push_back(joinWords(words, from, run));
        }
    }

    std::vector<std::string> tokens;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        std::string token = normalizeGenreSearchToken(candidate);
        // "Hip Hop" gives "hiphop", "hip" and "hop" here; the run "hip hop" normalises to "hiphop"
        // again and is dropped.
        if (token.size() < kMinTokenBytes || !seen.insert(token).second) continue;
        tokens.push_back(std::move(token));
    }
    // Stable, so tokens of equal length keep the order in which they were found.
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Cutting after the sort makes the shortest tokens, which match the most names, the ones to
    // go.
    if (tokens.size() > kMaxGenreTokens) tokens.resize(kMaxGenreTokens);
    for (auto& token : tokens) token = "%" + token + "%";
    return tokens;
}

std::string buildGenreMatchClause(std::string_view column, const std::string& rawPattern,
                                  const std::vector<std::string>& tokenPatterns, db::Params& params) {
    // The column name becomes part of the SQL text, so it must come from code; the patterns travel
    // as bound values.
    const std::string normalized = "LOWER(REPLACE(REPLACE(REPLACE(REPLACE(" + std::string(column) +
                                   ", '-', ''), ' ', ''), '_', ''), '/', ''))";
    std::string clause = "(" + std::string(column) + " LIKE ?";
    params.emplace_back(rawPattern);
    for (const auto& pattern : tokenPatterns) {
        clause += " OR " + normalized + " LIKE ?";
        params.emplace_back(pattern);
    }
    return clause + ")";
}

}  // namespace auralcrate::api
