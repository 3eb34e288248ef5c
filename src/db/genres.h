// The genre taxonomy: canonical genre names and their mapping onto the fixed
// list of top genres.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

// The canonical lower-case form of a free-form genre name; may be empty.
std::string canonicalizeGenre(std::string_view name);

// Links the genre to the top genres its name maps to. Runs on the executor it is
// given (the handle, or a caller's transaction); its own failures are logged and
// never returned.
void mapGenreToTop(Executor& executor, const std::string& genreId, const std::string& name);
// The same, for callers that undo their work when a link fails: every link is
// still tried (and a failure logged), and the first failure is returned.
Status mapGenreToTopReporting(Executor& executor, const std::string& genreId, const std::string& name);

// The slugs of the top genres a name maps to (possibly none).
std::set<std::string> matchGenreToTopSlugs(std::string_view name);
bool matchWholeWord(std::string_view text, std::string_view word);

Status seedTopGenres(Executor& executor);
// Offers every genre without a top-genre link to the mapping; only a failure of
// the listing query is returned.
Status mapAllUnmappedGenres(Database& database);

}  // namespace auralcrate::db
