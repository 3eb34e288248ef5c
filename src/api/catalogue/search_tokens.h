// The genre side of the catalogue search. Genre names are written many ways
// ("Hip-Hop", "hip hop", "hip_hop"), so a query is also matched against
// genre names with their separators removed, through tokens built from the
// query's words and runs of words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace auralcrate::api {

// At most this many tokens, so each genre condition stays small.
inline constexpr std::size_t kMaxGenreTokens = 12;

// The text lower-cased with only its letters and decimal digits kept.
std::string normalizeGenreSearchToken(std::string_view text);

// The LIKE patterns ("%" + token + "%") of the trimmed query: the whole
// query, each word and each run of 2 to 4 consecutive words, normalised;
// tokens shorter than 2 bytes and repeats dropped; longest first, at most
// kMaxGenreTokens.
std::vector<std::string> buildNormalizedGenrePatterns(std::string_view query);

// A parenthesised OR group over a genre-name column: the column LIKE the raw
// pattern, or its form without "-", " ", "_" and "/", lower-cased, LIKE one of
// the token patterns. `params` receives the values in placeholder order.
std::string buildGenreMatchClause(std::string_view column, const std::string& rawPattern,
                                  const std::vector<std::string>& tokenPatterns, db::Params& params);

}  // namespace auralcrate::api
