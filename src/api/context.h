// Everything a handler may need, created once at start-up and handed to the
// route table. Fields are references to process-wide state owned by the
// application object.
#pragma once

#include "auth/accounts.h"
#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "support/clock.h"

namespace auralcrate::api {

struct AppContext {
    db::Database& db;
    config::SettingsStore& settings;
    cache::Cache& cache;
    auth::Accounts& accounts;
    const Clock& clock;
};

}  // namespace auralcrate::api
