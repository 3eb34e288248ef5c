// The administrator's replacement of a song's genres.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// The source of genre links an administrator set.
inline constexpr const char* kGenreSourceAdmin = "admin";

// The canonical names of free-form genre texts, without empty results and
// repeats, in ascending byte order.
std::vector<std::string> canonicalGenreNames(const std::vector<std::string>& texts);

// Replaces every genre link of the song (whatever its source) with links to
// the named genres, creating genres as needed and mapping them onto the top
// genres, all in one transaction: on a failure nothing changes. The errors
// name the failed step: "failed to start transaction", "failed to clear
// genres", "failed to save genres", "failed to resolve genre", "failed to
// link genres", "failed to map genres", "failed to commit genre changes".
Status replaceSongGenres(db::Database& db, const std::string& songId, const std::vector<std::string>& names);

}  // namespace auralcrate::library
