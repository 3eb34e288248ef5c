// Migration 11: the indexes the ingest pass's duplicate look-up reads.
#pragma once

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db::migrations::v0_6 {

Status addDuplicateLookupIndexes(Executor& tx);

}  // namespace auralcrate::db::migrations::v0_6
