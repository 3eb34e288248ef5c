// Everything a handler may need, created once at start-up and handed to the
// route table. Fields are references to process-wide state owned by the
// application object.
#pragma once

#include "db/database.h"

namespace auralcrate::api {

struct AppContext {
    db::Database& db;
};

}  // namespace auralcrate::api
