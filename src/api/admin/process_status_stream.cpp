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
    // Read by the hub off the stream workers (countsOf); the steps read memory alone.
    const jobs::LibraryCounts counts = ctx.jobRuntime.status.getLibraryCounts();
    event["readyCount"] = counts.ready;
    event["pendingCount"] = counts.pending;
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

std::optional<jobs::LibraryCounts> countsOf(db::Database& db) {
    auto ready = library::countReadySongs(db);
    auto pending = library::countPendingFiles(db);
    for (const auto* count : {&ready, &pending}) {
        if (!*count) {
            log::printf("sse count error: {}", count->error().message);
            return std::nullopt;
        }
    }
    return jobs::LibraryCounts{*ready, *pending};
}

std::shared_ptr<ProcessStatusStream> makeProcessStatusStream(AppContext& ctx, std::string userId,
                                                             std::string sessionId) {
    // What the stream's steps need from the database is read here, on the
    // handler's thread: the steps run on the stream workers.
    ctx.jobRuntime.status.refreshLibraryCounts();
    config::Settings settings;
    (void)ctx.settings.get(settings);  // the default directory serves when the read fails
    return std::make_shared<ProcessStatusStream>(ctx, std::move(userId), std::move(sessionId),
                                                 settings.processedDir);
}

http::Response handleGetProcessStatus(AppContext& ctx, http::Request& request) {
    return http::Response::eventStream(
        makeProcessStatusStream(ctx, currentUser(request).id, sessionCookieValue(request)));
}

}  // namespace auralcrate::api
