// Live progress of the three long jobs (ingest, enrichment, loudness analysis),
// the library's counts shown beside them, and change notices for the
// administration event stream.
//
// One JobStatusHub is created at start-up and handed to the jobs and routes.
// Each record has its own reader-writer lock; readers get copies. Every update
// asks for a broadcast of a fresh copy of the ingest record to all subscribers.
//
// Broadcasts run on one dispatcher thread owned by the hub, never on the job's
// thread, so an update returns as soon as its change is applied. The dispatcher
// copies the subscriber list under the list lock and offers to each queue
// without holding it; each offer waits at most the offer time (100 ms) for
// room. Updates that arrive while a broadcast is pending are folded into it:
// the broadcast copies the record when it runs, so it already carries them.
// Unsubscribe takes the list lock only to remove the queue and then closes it;
// closing wakes an offer that is waiting on that queue, so a stalled subscriber
// can never hold Unsubscribe (or a job) up, and a closed queue accepts nothing.
// A stalled subscriber delays the other subscribers' notices by at most the
// offer time per broadcast.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace auralcrate::jobs {

// The ingest pass.
struct ProcessStatus {
    std::int64_t total = 0;      // files found by the walk
    std::int64_t processed = 0;  // files imported or skipped as duplicates
    std::int64_t failed = 0;
    std::string currentFile;  // phase text or the base name of the latest started file
    bool running = false;
    // At most 10 entries "name: error"; absent until the first pass resets it.
    std::optional<std::vector<std::string>> errors;
};

// Files of the running ingest pass not yet handled; 0 while no pass runs.
inline std::int64_t processingCount(const ProcessStatus& status) {
    return status.running ? status.total - status.processed - status.failed : 0;
}

// The enrichment job.
struct EnrichStatus {
    std::int64_t total = 0;
    std::int64_t processed = 0;
    std::int64_t enriched = 0;
    std::string currentSong;
    bool running = false;
    std::string mode;      // "missing" or "all"
    std::string provider;  // "auto", "spotify" or "musicbrainz"
};

// The loudness analysis job.
struct NormalizeStatus {
    std::int64_t total = 0;
    std::int64_t processed = 0;
    std::int64_t normalized = 0;
    std::string currentSong;
    bool running = false;
};

// The records as JSON objects, members in field order (use nlohmann::ordered_json
// to keep it).
template <typename Json>
void to_json(Json& j, const ProcessStatus& s) {
    j = Json::object();
    j["total"] = s.total;
    j["processed"] = s.processed;
    j["failed"] = s.failed;
    j["current_file"] = s.currentFile;
    j["running"] = s.running;
    if (s.errors) {
        j["errors"] = *s.errors;
    } else {
        j["errors"] = nullptr;
    }
}

template <typename Json>
void to_json(Json& j, const EnrichStatus& s) {
    j = Json::object();
    j["total"] = s.total;
    j["processed"] = s.processed;
    j["enriched"] = s.enriched;
    j["current_song"] = s.currentSong;
    j["running"] = s.running;
    j["mode"] = s.mode;
    j["provider"] = s.provider;
}

template <typename Json>
void to_json(Json& j, const NormalizeStatus& s) {
    j = Json::object();
    j["total"] = s.total;
    j["processed"] = s.processed;
    j["normalized"] = s.normalized;
    j["current_song"] = s.currentSong;
    j["running"] = s.running;
}

// The library's figures the console shows beside the statuses. The hub keeps
// them so that a stream's steps read memory, never the database.
struct LibraryCounts {
    std::int64_t ready = 0;    // ready songs
    std::int64_t pending = 0;  // pending files
};

// A subscriber's bounded queue of ingest-status copies. Closing it tells the
// reader that nothing more comes; values already queued are still handed out.
class StatusQueue {
public:
    static constexpr std::size_t kCapacity = 10;
    enum class Pop { Value, Timeout, Closed };

    // Waits up to timeout for a value (stored in out).
    Pop popFor(std::chrono::milliseconds timeout, ProcessStatus& out);
    // Never waits.
    std::optional<ProcessStatus> tryPop();
    bool isClosed() const;
    // Runs `wake` after every value it accepts and on the close, outside the
    // queue's lock: it must not wait. Runs at once when a value already
    // waits or the queue is closed, so nothing offered before is missed.
    // A stream driven by the server is woken by it instead of waiting in popFor.
    void onOffer(std::function<void()> wake);

    // Waits up to timeout for room; false when the value was not taken (still
    // full, or closed).
    bool offer(const ProcessStatus& value, std::chrono::milliseconds timeout);
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ProcessStatus> values_;
    bool closed_ = false;
    std::shared_ptr<const std::function<void()>> wake_;
};

class JobStatusHub {
public:
    static constexpr std::chrono::milliseconds kOfferTimeout{100};
    // How often the counts are read again while anyone subscribes, besides
    // before every broadcast.
    static constexpr std::chrono::milliseconds kCountsRefresh{1000};
    // Reads the counts (the database, on the calling thread); nullopt when
    // the read failed, which keeps the last counts.
    using CountSource = std::function<std::optional<LibraryCounts>()>;

    explicit JobStatusHub(std::chrono::milliseconds offerTimeout = kOfferTimeout);
    // Stops the dispatcher; open subscriptions are closed.
    ~JobStatusHub();
    JobStatusHub(const JobStatusHub&) = delete;
    JobStatusHub& operator=(const JobStatusHub&) = delete;

    ProcessStatus getStatus() const;
    EnrichStatus getEnrichStatus() const;
    NormalizeStatus getNormalizeStatus() const;

    // Apply the change under the record's write lock, then ask for a broadcast.
    void updateStatus(const std::function<void(ProcessStatus&)>& change);
    void updateEnrichStatus(const std::function<void(EnrichStatus&)>& change);
    void updateNormalizeStatus(const std::function<void(NormalizeStatus&)>& change);

    // Set once at start-up, before anyone subscribes.
    void setCountSource(CountSource source);
    // Reads the counts now, on the calling thread (a handler's, before it
    // opens a stream); the dispatcher does so before every broadcast and
    // every kCountsRefresh while anyone subscribes.
    void refreshLibraryCounts();
    // The last counts read; zeros before the first.
    LibraryCounts getLibraryCounts() const;

    std::shared_ptr<StatusQueue> subscribe();
    // Removes the first entry that is this queue and closes it; a queue that is
    // not subscribed changes nothing.
    void unsubscribe(const std::shared_ptr<StatusQueue>& queue);
    // Subscriptions currently open.
    std::size_t subscriberCount();

private:
    void requestBroadcast();
    void dispatch();
    void broadcastOnce();

    std::chrono::milliseconds offerTimeout_;

    mutable std::shared_mutex processMutex_;
    ProcessStatus process_;
    mutable std::shared_mutex enrichMutex_;
    EnrichStatus enrich_;
    mutable std::shared_mutex normalizeMutex_;
    NormalizeStatus normalize_;
    CountSource countSource_;  // set before the first subscriber
    mutable std::mutex countsMutex_;
    LibraryCounts counts_;  // under countsMutex_

    std::shared_mutex subscribersMutex_;
    std::vector<std::shared_ptr<StatusQueue>> subscribers_;

    std::mutex dispatchMutex_;
    std::condition_variable dispatchWake_;
    bool broadcastPending_ = false;
    bool stopping_ = false;
    std::thread dispatcher_;  // last member: started after everything it uses
};

}  // namespace auralcrate::jobs
