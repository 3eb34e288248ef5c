// Reading and writing the settings record, guarded by the process-wide
// settings lock: reads share it, a save holds it exclusively, so no reader
// sees part of a successful save.
#pragma once

#include <shared_mutex>

#include "config/settings.h"
#include "db/database.h"
#include "support/result.h"

namespace auralcrate::config {

class SettingsStore {
public:
    explicit SettingsStore(db::Database& database) : db_(database) {}
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Fills `out` from the defaults and the stored rows, read afresh. On a query
    // failure `out` holds the defaults and the error is returned; callers decide
    // whether to go on with them. Stored values are not range-checked here.
    Status get(Settings& out) const;

    // Writes all 32 keys; the first failing write ends the save with its error
    // (keys written before it stay written). Does not normalise.
    Status set(const Settings& settings);

private:
    db::Database& db_;
    mutable std::shared_mutex lock_;
};

}  // namespace auralcrate::config
