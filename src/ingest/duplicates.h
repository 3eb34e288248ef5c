// The ready songs a dropped file duplicates, and what the pass mends on them.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::ingest {

struct Duplicates {
    std::vector<std::string> songIds;
    // Those of them found by artist and title without a single artist link. An import is stored in one
    // transaction now, but a database written before that may hold songs whose
    // links were lost to a crash between the statements; no later pass would
    // ever import their files again.
    std::vector<std::string> withoutArtists;
    // The source must stay even when sources are deleted after import: one of
    // the songs was imported from a source that looked damaged (its mark in
    // damaged_imports), or has no length at all (a damaged import from before
    // the mark existed looks like that). The file may be the only good copy
    // of what the song should hold.
    bool keepSource = false;
    // Those imported from this very source without a cover: the cover may
    // have failed to be written (a full disk), and a later pass that meets
    // the source again makes it from the images beside it.
    struct Uncovered {
        std::string songId;
        std::string audioPath;  // its album folder holds the cover
    };
    std::vector<Uncovered> withoutCover;

    bool found() const { return !songIds.empty(); }
};

// The ready songs with the same artist and title, compared the way SQL folds
// them (ASCII letter case, surrounding spaces), and the songs imported from
// sourcePath (none looked for when it is empty). A failed query counts as none.
Duplicates findDuplicates(db::Executor& db, const std::string& artist, const std::string& title,
                          const std::string& sourcePath = {});

// Links each of the songs that still has no artist to the names parsed from
// the artist text, in one transaction.
Status repairArtistLinks(db::Database& db, const std::vector<std::string>& songIds,
                         const std::string& artistText);

}  // namespace auralcrate::ingest
