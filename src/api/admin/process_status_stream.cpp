#include "api/admin/process_status_stream.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "api/admin/admin_handlers.h"
#include "api/auth/session_cookie.h"
#include "api/middleware.h"
#include "cache/cache.h"
#include "config/settings.h"
#include "http/response.h"
#include "jobs/status_hub.h"
#include "library/counts.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t countOrZero(Result<std::int64_t> count, std::string_view what) {
    if (count) return count.value();
    log::printf("sse count {} error: {}", what, count.error().message);
    return 0;
}

bool writeFrame(http::StreamWriter& out, const nlohmann::ordered_json& event) {
    return out.write("data: " + http::dumpJson(event) + "\n\n");
}

// Gives the subscription back on every way out of the stream.
class Subscription {
public:
    explicit Subscription(jobs::JobStatusHub& hub) : hub_(hub), queue_(hub.subscribe()) {}
    ~Subscription() { hub_.unsubscribe(queue_); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    jobs::StatusQueue& queue() { return *queue_; }
    const std::shared_ptr<jobs::StatusQueue>& sharedQueue() const { return queue_; }

private:
    jobs::JobStatusHub& hub_;
    std::shared_ptr<jobs::StatusQueue> queue_;
};

}  // namespace

nlohmann::ordered_json buildJobStatusEvent(AppContext& ctx, const jobs::ProcessStatus& status,
                                           const std::string& processedDir) {
    const auto enrich = ctx.jobRuntime.status.getEnrichStatus();
    const auto normalize = ctx.jobRuntime.status.getNormalizeStatus();
    nlohmann::ordered_json event;
    event["status"] = status;
    event["enrichStatus"] = enrich;
    event["normalizeStatus"] = normalize;
    event["readyCount"] = countOrZero(library::countReadySongs(ctx.db), "ready");
    event["pendingCount"] = countOrZero(library::countPendingFiles(ctx.db), "pending");
    event["processingCount"] = jobs::processingCount(status);
    if (!status.running && !enrich.running && !normalize.running) {
        // Shared with the other streams and the statistics route: one walk at
        // a time, at most one per freshness period.
        const std::int64_t bytes = ctx.storageMeter->bytes(processedDir);
        event["storageBytes"] = bytes;
        // The statistics route answers from this entry, so it shows the latest measurement.
        ctx.cache.setInt(std::string(cache::kStorageBytesKey), bytes);
    }
    return event;
}

void runProcessStatusStream(AppContext& ctx, const std::string& userId, http::StreamWriter& out,
                            const std::string& sessionId) {
    Subscription subscription(ctx.jobRuntime.status);
    // Losing the place in the user's share closes the queue (ending the wait)
    // and fails the write the stream may be blocked in; a client that has
    // gone ends the wait too.
    const StreamShare::Place place = ctx.statusStreamShare.enter(
        userId, sessionId, [queue = subscription.sharedQueue(), end = out.ender()] {
            queue->close();
            end();
        });
    out.whenGone([queue = subscription.sharedQueue()] { queue->close(); });
    config::Settings settings;
    (void)ctx.settings.get(settings);  // the default directory serves when the read fails
    const std::string processedDir = settings.processedDir;

    if (!out.write(": connected\n\n")) return;
    jobs::ProcessStatus status = ctx.jobRuntime.status.getStatus();
    if (!writeFrame(out, buildJobStatusEvent(ctx, status, processedDir))) return;

    const StatusStreamPeriods periods = ctx.statusStreamPeriods;
    bool running = status.running;
    auto period = running ? periods.running : periods.idle;
    auto nextTick = SteadyClock::now() + period;
    for (;;) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - SteadyClock::now());
        const auto popped = subscription.queue().popFor(std::max(wait, std::chrono::milliseconds(0)), status);
        if (popped == jobs::StatusQueue::Pop::Closed) return;
        if (popped == jobs::StatusQueue::Pop::Timeout) {
            status = ctx.jobRuntime.status.getStatus();
            // Like a ticker, a late tick is not made up for.
            nextTick += period;
            if (nextTick <= SteadyClock::now()) nextTick = SteadyClock::now() + period;
        }
        if (!writeFrame(out, buildJobStatusEvent(ctx, status, processedDir))) return;
        if (status.running != running) {
            running = status.running;
            period = running ? periods.running : periods.idle;
            nextTick = SteadyClock::now() + period;
        }
    }
}

http::Response handleGetProcessStatus(AppContext& ctx, http::Request& request) {
    return http::Response::eventStream([&ctx, userId = currentUser(request).id,
                                        sessionId = sessionCookieValue(request)](http::StreamWriter& out) {
        runProcessStatusStream(ctx, userId, out, sessionId);
    });
}

}  // namespace auralcrate::api
