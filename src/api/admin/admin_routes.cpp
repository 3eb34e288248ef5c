#include "api/admin/admin_routes.h"

#include "api/admin/admin_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerAdminRoutes(http::Group& admin, AppContext& context) {
    admin.get("/settings", bind(context, handleGetSettings));
    admin.put("/settings", bind(context, handlePutSettings));
    admin.get("/stats", bind(context, handleGetStats));
    admin.post("/process", bind(context, handlePostProcess));
    admin.get("/process-status", bind(context, handleGetProcessStatus));
    admin.post("/fix-durations", bind(context, handleFixDurations));
    admin.get("/pending", bind(context, handleGetPending));
    admin.post("/pending/:id/reprocess", bind(context, handleReprocessPending));
    admin.post("/pending/:id/delete", bind(context, handleDeletePending));
    admin.post("/enrich", bind(context, handlePostEnrich));
    admin.post("/normalize", bind(context, handlePostNormalize));
}

}  // namespace auralcrate::api
