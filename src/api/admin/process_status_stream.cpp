#include "api/admin/process_status_stream.h"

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

std::int64_t countOrZero(Result<std::int64_t> count, std::string_view what) {
    if (count) return count.value();
    log::printf("sse count {} error: {}", what, count.error().message);
    return 0;
}

const http::StreamText& connectedText() {
    static const http::StreamText text = http::streamText(": connected\n\n");
    return text;
}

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
        // a time, at most one per freshness period, in the background; a
        // frame sends the last figure and none until the first is known.
        if (const auto bytes = ctx.storageMeter->lastBytes(processedDir)) {
            event["storageBytes"] = *bytes;
            // The statistics route answers from this entry, so it shows the latest measurement.
            ctx.cache.setInt(std::string(cache::kStorageBytesKey), *bytes);
        }
    }
    return event;
}

ProcessStatusStream::~ProcessStatusStream() {
    if (queue_) ctx_.jobRuntime.status.unsubscribe(queue_);
}

void ProcessStatusStream::open(const http::StreamLink& link) {
    queue_ = ctx_.jobRuntime.status.subscribe();
    // Losing the place in the user's share ends the stream at once, also
    // while a write to a client that reads nothing is pending.
    place_.emplace(ctx_.statusStreamShare.enter(userId_, sessionId_, link.end));
    config::Settings settings;
    (void)ctx_.settings.get(settings);  // the default directory serves when the read fails
    processedDir_ = settings.processedDir;
    queue_->onOffer(link.wake);
}

http::StreamStep ProcessStatusStream::next(http::StreamStep::Clock::time_point now) {
    http::StreamStep step;
    const StatusStreamPeriods periods = ctx_.statusStreamPeriods;
    if (!started_) {
        started_ = true;
        const jobs::ProcessStatus status = ctx_.jobRuntime.status.getStatus();
        running_ = status.running;
        period_ = running_ ? periods.running : periods.idle;
        nextTick_ = now + period_;
        step.send.push_back(connectedText());
        sendFrame(status, now, step);
        step.stepAgainAt = nextTick_;
        return step;
    }
    // A frame per update that arrived; the queue holds a few at most.
    bool updated = false;
    while (auto status = queue_->tryPop()) {
        updated = true;
        sendFrame(*status, now, step);
    }
    if (!updated && queue_->isClosed()) {
        step.end = true;
        return step;
    }
    if (!updated && now >= nextTick_) {
        // Like a ticker, a late tick is not made up for.
        nextTick_ += period_;
        if (nextTick_ <= now) nextTick_ = now + period_;
        sendFrame(ctx_.jobRuntime.status.getStatus(), now, step);
    }
    step.stepAgainAt = nextTick_;
    return step;
}

void ProcessStatusStream::sendFrame(const jobs::ProcessStatus& status,
                                    http::StreamStep::Clock::time_point now, http::StreamStep& step) {
    step.send.push_back(http::streamText(
        "data: " + http::dumpJson(buildJobStatusEvent(ctx_, status, processedDir_)) + "\n\n"));
    if (status.running != running_) {
        running_ = status.running;
        const StatusStreamPeriods periods = ctx_.statusStreamPeriods;
        period_ = running_ ? periods.running : periods.idle;
        nextTick_ = now + period_;
    }
}

http::Response handleGetProcessStatus(AppContext& ctx, http::Request& request) {
    return http::Response::eventStream(
        std::make_shared<ProcessStatusStream>(ctx, currentUser(request).id, sessionCookieValue(request)));
}

}  // namespace auralcrate::api
