/*
 * Drives a PlaybackHub with commands from several devices and checks the session it keeps for each
 * user. At most one device of a user is active: its commands change the stored state, while
 * another device's command waits as the pending command until the active device acknowledges it or
 * something clears it. The tests look at the hub from two sides, the snapshot a call returns and
 * the snapshots that arrive in a subscription's queue. Time moves just when a test advances the
 * ManualClock, and the periodic run is the explicit call to releaseDepartedDevices. Later tests
 * cover the limits on stored text, devices and names.
 */
#include "playback/hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "playback/state_rules.h"
#include "support/clock.h"
#include "test_states.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::playback {
namespace {

using namespace std::chrono_literals;
using testing::queuedState;
using testing::request;

constexpr const char* kUser = "u1";

// Takes what is waiting in the queue without waiting for more.
std::vector<Snapshot> drain(SnapshotQueue& queue) {
    // Stops at an empty queue and at a closed one alike. A queue holds one waiting snapshot at
    // most, so tests that count published changes drain it after each of them, and also drain it
    // to discard what their setup published.
    std::vector<Snapshot> out;
    Snapshot snapshot;
    while (queue.tryTake(snapshot) == SnapshotQueue::Take::Snapshot) out.push_back(snapshot);
    return out;
}

// Zero can stand for no pending command because a pending command gets the revision it created as
// its id, and the first change of a session already makes revision 1.
std::int64_t pendingId(const Snapshot& s) {
    return s->session().pendingCommand ? s->session().pendingCommand->id : 0;
}

// The result points into the snapshot's own device list, so the snapshot has to stay alive while
// the pointer is used.
const PlaybackDevice* findDevice(const Snapshot& s, const std::string& id) {
    for (const auto& device : s->devices())
        if (device.id == id) return &device;
    return nullptr;
}

// Drops the refusal that applyCommand also reports; tests about refusals call applyCommand
// directly.
Snapshot apply(PlaybackHub& hub, const std::string& user, const PlaybackCommandRequest& request) {
    return hub.applyCommand(user, request).snapshot;
}

class PlaybackHubTest : public ::testing::Test {
protected:
    // The clock is declared before the hub because members are built in this order and the hub is
    // built from the clock.
    testsupport::ManualClock clock;
    PlaybackHub hub{clock};
};

// Takes the request by value and returns it, as the three helpers below do, so that calls can be
// nested around request().
PlaybackCommandRequest withState(PlaybackCommandRequest r, PlaybackState state) {
    r.state = std::move(state);
    return r;
}
// Sets the revision the sender had last seen when it issued the command, by which the hub
// recognises commands that were overtaken.
PlaybackCommandRequest withRevision(PlaybackCommandRequest r, std::int64_t revision) {
    r.revision = revision;
    return r;
}
PlaybackCommandRequest withAck(PlaybackCommandRequest r, std::int64_t ack) {
    r.ackCommandId = ack;
    return r;
}
PlaybackCommandRequest withPosition(PlaybackCommandRequest r, double position) {
    r.position = position;
    return r;
}

// Builds states that differ just in position and playing flag, with three songs and the first one
// current, so a test can tell by currentTime which report was stored.
PlaybackState at(double seconds, bool playing = true) {
    PlaybackState state = queuedState(3, 0);
    state.duration = 240;
    state.currentTime = seconds;
    state.isPlaying = playing;
    return state;
}

// One step of a two-device script and the session it must leave.
struct Step {
    const char* what;
    PlaybackCommandRequest request;
    std::int64_t revision;
    // The device that holds the role after the step.
    const char* active;
    // The device whose command last changed the session, which need not be the active one: after a
    // pause from B that waits for A, the source is B.
    const char* source;
    std::int64_t pending;  // id of the pending command, 0 for none
    // Whether the step must reach the subscribers; in this script that goes together with a higher
    // revision.
    bool published;
};

TEST_F(PlaybackHubTest, TwoDevicesFollowTheRevisionRules) {
    auto watcher = hub.subscribe(kUser);
    // The steps share one session, so each one starts from what the steps before it left. B's
    // pause makes revision 2 and pending id 2, and B's seek replaces it with id 3. An
    // acknowledgement of 2 is then too low and changes nothing, while one of 3 removes the command
    // and makes revision 4. Inserting a step shifts the revisions and ids of those after it.
    const std::vector<Step> script = {
        {"play from A claims and plays", request("A", "play"), 1, "A", "A", 0, true},
        {"pause from B waits for A", request("B", "pause"), 2, "A", "B", 2, true},
        {"the same pause again changes nothing", request("B", "pause"), 2, "A", "B", 2, false},
        {"seek from B replaces it", withPosition(request("B", "seek"), 30), 3, "A", "B", 3, true},
        {"ack below the pending id keeps it", withAck(request("A", "sync"), 2), 3, "A", "B", 3, false},
        {"ack at the pending id removes it", withAck(request("A", "sync"), 3), 4, "A", "A", 0, true},
        {"stale revision is ignored", withRevision(withState(request("A", "sync"), at(50)), 2), 4, "A", "A",
         0, false},
        {"revision 0 is applied", withState(request("A", "sync"), at(50)), 5, "A", "A", 0, true},
        {"current revision is applied", withRevision(withState(request("A", "sync"), at(60)), 5), 6, "A", "A",
         0, true},
        {"sync from a non-active device", withState(request("B", "sync"), at(90)), 6, "A", "A", 0, false},
        {"sync of an unchanged state", withState(request("A", "sync"), at(60)), 6, "A", "A", 0, false},
        {"transfer to B", withState(request("B", "transfer"), at(70)), 7, "B", "B", 0, true},
        {"transfer by the active device with nothing pending", withState(request("B", "transfer"), at(80)), 7,
         "B", "B", 0, false},
        {"pause from A waits for B", request("A", "pause"), 8, "B", "A", 8, true},
        {"transfer by the active device clears the pending command",
         withState(request("B", "transfer"), at(90)), 9, "B", "B", 0, true},
        {"a play that changes nothing", request("B", "play"), 9, "B", "B", 0, false},
        {"pause from A waits again", request("A", "pause"), 10, "B", "A", 10, true},
        {"the active device's play clears it", request("B", "play"), 11, "B", "B", 0, true},
    };
    for (const Step& step : script) {
        SCOPED_TRACE(step.what);
        const Snapshot s = apply(hub, kUser, step.request);
        EXPECT_EQ(s->session().revision, step.revision);
        EXPECT_EQ(s->session().activeDeviceId, step.active);
        EXPECT_EQ(s->session().sourceDeviceId, step.source);
        EXPECT_EQ(pendingId(s), step.pending);
        // Draining after each step ties the published snapshot to that step; otherwise a later
        // snapshot would replace it in the queue.
        const auto published = drain(watcher.queue());
        ASSERT_EQ(published.size(), step.published ? 1u : 0u);
        if (step.published) {
            EXPECT_EQ(published[0]->session().revision, step.revision);
        }
    }
    const PlaybackSession last = hub.getSession(kUser)->session();
    EXPECT_EQ(last.state.currentTime,
              90);  // the state of the last transfer; the refused ones were not stored
    // The pauses in the script came from the device that was not active, so they were kept as
    // pending commands and never reached the stored flag.
    EXPECT_TRUE(last.state.isPlaying);
}

TEST_F(PlaybackHubTest, CommandsOfTheActiveDeviceChangeTheStoredState) {
    // Starts paused on the first of three songs, so the checks below show that next moves the
    // index to 1, sets the position back to 0 and also starts playback.
    apply(hub, kUser, withState(request("A", "sync"), at(10, false)));
    const Snapshot s = apply(hub, kUser, request("A", "next"));
    EXPECT_EQ(s->session().state.queueIndex, 1);
    EXPECT_EQ(s->session().state.currentTime, 0);
    EXPECT_TRUE(s->session().state.isPlaying);
}

TEST_F(PlaybackHubTest, PendingCommandKeepsTheNormalisedStateAndValues) {
    apply(hub, kUser, request("A", "play"));
    // The state sent along names index 9 in a queue of two songs; normalising brings it down to
    // the last valid index, 1.
    PlaybackCommandRequest volume = withState(request("B", "set_volume"), queuedState(2, 9));
    volume.volume = 0.3;
    volume.muted = true;
    const auto pending = apply(hub, kUser, volume)->session().pendingCommand;
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->command, "set_volume");
    EXPECT_EQ(pending->volume, 0.3);
    EXPECT_EQ(pending->muted, true);
    // A value the command did not carry stays absent and does not turn into a zero, which would
    // read as a seek to the start.
    EXPECT_FALSE(pending->position.has_value());
    ASSERT_TRUE(pending->state.has_value());
    EXPECT_EQ(pending->state->queueIndex, 1);
    // The stored state waits for the active device.
    EXPECT_EQ(hub.getSession(kUser)->session().state.volume, 0.7);
}

// With no role to take over, a transfer just makes B active. The state it carries is not stored,
// the revision stays 0 and nothing is published; B's next sync is what stores a state and makes
// revision 1.
TEST_F(PlaybackHubTest, TransferWithoutAnActiveDeviceOnlyClaims) {
    auto watcher = hub.subscribe(kUser);
    const Snapshot claimed = apply(hub, kUser, withState(request("B", "transfer"), at(30)));
    EXPECT_EQ(claimed->session().revision, 0);
    EXPECT_EQ(claimed->session().activeDeviceId, "B");
    EXPECT_TRUE(claimed->session().sourceDeviceId.empty());
    EXPECT_TRUE(claimed->session().state.queue.empty());
    EXPECT_TRUE(drain(watcher.queue()).empty());
    const Snapshot synced = apply(hub, kUser, withState(request("B", "sync"), at(30)));
    EXPECT_EQ(synced->session().revision, 1);
    EXPECT_EQ(synced->session().state.currentTime, 30);
}

TEST_F(PlaybackHubTest, NewSessionStartsEmpty) {
    clock.setSeconds(1'700'000'500);
    const PlaybackSession s = hub.getSession(kUser)->session();
    EXPECT_EQ(s.userId, kUser);
    EXPECT_EQ(s.revision, 0);
    EXPECT_EQ(s.updatedAt, 1'700'000'500);
    // An index of -1 means that no queue entry is current.
    EXPECT_EQ(s.state.queueIndex, -1);
    EXPECT_EQ(s.state.volume, 0.7);
    EXPECT_TRUE(hub.getSession(kUser)->devices().empty());
}

TEST_F(PlaybackHubTest, UsersHaveSessionsOfTheirOwn) {
    // The watcher belongs to the other user, so an empty queue shows that changes are not sent
    // across users.
    auto otherWatcher = hub.subscribe("u2");
    apply(hub, kUser, request("A", "play"));
    EXPECT_EQ(hub.getSession("u2")->session().revision, 0);
    EXPECT_TRUE(drain(otherWatcher.queue()).empty());
}

// The time runs from the last change of the session and not from the last heartbeat. A plays at 0
// s and its syncs carry nothing new, so the session counts as unchanged for 300 s after thirty
// steps of 10 s. At exactly 300 s A keeps the role; at 300.5 s it loses it, though it was heard
// half a second before.
TEST_F(PlaybackHubTest, ActiveDeviceIsReleasedOnlyAfterMoreThanStaleTime) {
    apply(hub, kUser, request("A", "play"));
    auto watcher = hub.subscribe(kUser);
    // A's heartbeats keep it heard, and change nothing the streams are told of.
    for (int second = 10; second <= 300; second += 10) {
        clock.advanceSeconds(10);
        apply(hub, kUser, request("A", "sync"));
    }
    EXPECT_EQ(hub.getSession(kUser)->session().activeDeviceId, "A");
    EXPECT_TRUE(drain(watcher.queue()).empty());

    clock.advanceMillis(500);
    // Reading the session is enough to carry out the release; neither a command nor the periodic
    // run is needed.
    const Snapshot released = hub.getSession(kUser);
    const PlaybackSession& s = released->session();
    EXPECT_TRUE(s.activeDeviceId.empty());
    EXPECT_TRUE(s.sourceDeviceId.empty());
    EXPECT_FALSE(s.state.isPlaying);
    // Revision 1 was the play, and the release counts as a change of its own.
    EXPECT_EQ(s.revision, 2);
    EXPECT_EQ(s.updatedAt, clock.nowSeconds());
    EXPECT_NE(findDevice(released, "A"), nullptr);  // heard half a second ago
    const auto published = drain(watcher.queue());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]->session().revision, 2);
    // Released once: the next look changes nothing.
    EXPECT_EQ(hub.getSession(kUser)->session().revision, 2);
}

TEST_F(PlaybackHubTest, ReleaseAlsoDropsThePendingCommand) {
    apply(hub, kUser, request("A", "play"));
    apply(hub, kUser, request("B", "pause"));
    // One second past the 300 s after which an unchanged session loses its active device.
    clock.advanceSeconds(301);
    EXPECT_FALSE(hub.getSession(kUser)->session().pendingCommand.has_value());
}

TEST_F(PlaybackHubTest, CommandAfterTheReleaseClaimsAndPublishesOnce) {
    apply(hub, kUser, request("A", "play"));
    auto watcher = hub.subscribe(kUser);
    clock.advanceSeconds(301);
    // The release and the claim happen within this one call, and the release has to come first:
    // with A still active, B's play would become a pending command instead of taking the role.
    const Snapshot s = apply(hub, kUser, request("B", "play"));
    EXPECT_EQ(s->session().activeDeviceId, "B");
    EXPECT_EQ(s->session().revision, 3);  // 2 for the release, 3 for the play
    const auto published = drain(watcher.queue());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]->session().revision, 3);
}

TEST_F(PlaybackHubTest, ReleaseIsPublishedEvenWhenTheCommandChangesNothing) {
    apply(hub, kUser, withState(request("A", "sync"), at(10, false)));
    auto watcher = hub.subscribe(kUser);
    clock.advanceSeconds(301);
    // The release has already stopped playback, so B's pause changes no state and adds no
    // revision. The session still went from 1 to 2 in this call, and the streams have to be told
    // of that.
    const Snapshot s = apply(hub, kUser, request("B", "pause"));
    EXPECT_EQ(s->session().revision, 2);
    EXPECT_EQ(s->session().activeDeviceId, "B");
    EXPECT_EQ(drain(watcher.queue()).size(), 1u);
}

// What happens to the streams of the playing device A, and whether its role
// is then released by the periodic run alone.
struct Departure {
    const char* what;
    int streamsOfA;                    // opened before A plays
    int closed;                        // of them, closed together
    int reopenAfterMs;                 // one opened again this long after the close; -1: none
    std::chrono::milliseconds waited;  // after the close, before the periodic run
    bool released;
};

TEST_F(PlaybackHubTest, TheActiveDeviceIsReleasedOnceItsLastStreamHasBeenClosedForTheGrace) {
    // Converted to milliseconds so that a case can end 1 ms before the limit and the count can be
    // given to advanceMillis.
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(PlaybackHub::kDepartureGrace);
    const std::vector<Departure> cases = {
        {"every stream closed, the grace over", 1, 1, -1, grace, true},
        {"every stream closed, the grace not yet over", 1, 1, -1, grace - 1ms, false},
        {"a reconnect after the client's retry", 1, 1, 1200, grace + 5s, false},
        {"one of two streams closed", 2, 1, -1, grace + 5s, false},
        {"both of two streams closed", 2, 2, -1, grace, true},
        {"a stream left open, its device heard lately", 1, 0, -1, PlaybackHub::kSilenceLimit - 1ms, false},
    };
    for (const Departure& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one hub and one clock; a user for each case keeps their sessions apart.
        const std::string user = std::string("user of ") + c.what;
        // The phone is the observer. Its stream is opened as device B, so it does not count as a
        // stream of A.
        auto phone = hub.subscribe(user, "B");
        // The optional lets the test end a single subscription at a chosen moment: reset destroys
        // it, which closes that stream.
        std::vector<std::optional<PlaybackSubscription>> laptop;
        for (int i = 0; i < c.streamsOfA; ++i) laptop.emplace_back(hub.subscribe(user, "A"));
        apply(hub, user, request("A", "play"));
        // Throws away the snapshot of A's play, so whatever is found later comes from the release.
        drain(phone.queue());
        for (int i = 0; i < c.closed; ++i) laptop[static_cast<std::size_t>(i)].reset();
        std::optional<PlaybackSubscription> reopened;
        if (c.reopenAfterMs >= 0) {
            clock.advanceMillis(c.reopenAfterMs);
            reopened.emplace(hub.subscribe(user, "A"));
            // The remaining time is shortened by the delay of the reconnect, so the run still
            // comes exactly c.waited after the close. With a reconnect after 1200 ms and a wait of
            // the grace plus 5 s, A has long been back by then.
            clock.advanceMillis(c.waited.count() - c.reopenAfterMs);
        } else {
            clock.advanceMillis(c.waited.count());
        }
        hub.releaseDepartedDevices();

        // The queue is read before the session is, because getSession can release a departed
        // device as well and would hide whether the periodic run did it.
        const auto told = drain(phone.queue());
        ASSERT_EQ(told.size(), c.released ? 1u : 0u);
        // A release is checked on the snapshot the phone received, which shows that the streams
        // were told the new state and not just that something happened.
        const Snapshot now = c.released ? told[0] : hub.getSession(user);
        EXPECT_EQ(now->session().activeDeviceId, c.released ? "" : "A");
        EXPECT_EQ(now->session().state.isPlaying, !c.released);
        EXPECT_EQ(now->session().revision, c.released ? 2 : 1);
        if (!c.released) continue;
        // Told once; the phone's next command takes the free role.
        hub.releaseDepartedDevices();
        // A second run finds no active device and must not publish the same release again.
        EXPECT_TRUE(drain(phone.queue()).empty());
        const Snapshot claimed = apply(hub, user, request("B", "play"));
        EXPECT_EQ(claimed->session().activeDeviceId, "B");
        EXPECT_TRUE(claimed->session().state.isPlaying);
    }
}

TEST_F(PlaybackHubTest, ADepartureIsAlsoSeenByTheUsersNextRequest) {
    auto phone = hub.subscribe(kUser, "B");
    // Closing this stream is what makes A count as departed, so it is held in an optional that the
    // test can reset.
    std::optional<PlaybackSubscription> laptop(hub.subscribe(kUser, "A"));
    apply(hub, kUser, request("A", "play"));
    apply(hub, kUser, request("B", "pause"));  // waits for A
    laptop.reset();
    clock.advanceSeconds(PlaybackHub::kDepartureGrace.count());
    // No periodic run has taken place; the read itself notices that the grace is over. Play made
    // revision 1, the waiting pause 2 and the release 3.
    const Snapshot s = hub.getSession(kUser);
    EXPECT_TRUE(s->session().activeDeviceId.empty());
    EXPECT_FALSE(s->session().pendingCommand.has_value());
    EXPECT_EQ(s->session().revision, 3);
    // Still listed until the prune: it was seen a few seconds ago.
    EXPECT_NE(findDevice(s, "A"), nullptr);
    // A device that had no stream open is not taken for gone.
    apply(hub, kUser, request("C", "play"));
    // C never subscribed, so there is no closed stream from which a grace could run. It keeps the
    // role for as long as it counts as heard, which 10 s of silence does not end.
    clock.advanceSeconds(10);
    hub.releaseDepartedDevices();
    EXPECT_EQ(hub.getSession(kUser)->session().activeDeviceId, "C");
}

// How the playing device A is heard from while its stream stays open (a
// shut lid keeps the connection), and whether the periodic run releases it.
struct Silence {
    const char* what;
    std::chrono::milliseconds heardEvery;  // A's heartbeat; 0: none
    std::chrono::milliseconds waited;      // since A's play
    bool released;
};

TEST_F(PlaybackHubTest, AnActiveDeviceNotHeardFromForTheSilenceLimitIsReleasedThoughItsStreamIsOpen) {
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(PlaybackHub::kSilenceLimit);
    // The first two cases meet the limit from both sides. A heartbeat every 5 s holds the role for
    // the whole 120 s, while one every 20 s comes too late, because the run finds A silent before
    // the first heartbeat is sent.
    const std::vector<Silence> cases = {
        {"silent for the limit", 0ms, limit, true},
        {"silent for just under the limit", 0ms, limit - 1ms, false},
        {"a heartbeat every 5 s", 5000ms, 120s, false},
        {"a heartbeat every 20 s", 20000ms, 20s, true},
    };
    for (const Silence& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = std::string("user of ") + c.what;
        // Both streams stay open to the end of the case, so a release can come from silence alone
        // and not from a departure.
        auto phone = hub.subscribe(user, "B");
        auto laptop = hub.subscribe(user, "A");
        hub.registerDevice(user, "A", "Laptop");
        apply(hub, user, request("A", "play"));
        // Gives the session a pending command, so the checks at the end show that a release drops
        // it and that without a release it stays.
        apply(hub, user, request("B", "pause"));  // waits for A
        drain(phone.queue());
        std::chrono::milliseconds elapsed{0};
        bool told = false;
        // Each round moves the clock, makes the periodic run and then lets A send its heartbeat if
        // it still has the role. Without a heartbeat, the single step is the whole wait. The loop
        // ends at the first release.
        while (elapsed < c.waited && !told) {
            // The last step is cut to the time that is left, so the elapsed time ends exactly at
            // c.waited.
            const auto step =
                c.heardEvery.count() > 0 ? std::min(c.heardEvery, c.waited - elapsed) : c.waited - elapsed;
            clock.advanceMillis(step.count());
            elapsed += step;
            hub.releaseDepartedDevices();
            told = !drain(phone.queue()).empty();
            // No heartbeat follows a release: A would take the free role back with it, and the
            // checks below would find A active again. A shortened last step ends before the next
            // heartbeat is due.
            if (!told && c.heardEvery.count() > 0 && step == c.heardEvery)
                apply(hub, user, request("A", "sync"));
        }
        EXPECT_EQ(told, c.released);
        const PlaybackSession s = hub.getSession(user)->session();
        EXPECT_EQ(s.activeDeviceId, c.released ? "" : "A");
        EXPECT_EQ(s.pendingCommand.has_value(), !c.released);
        EXPECT_EQ(s.state.isPlaying, !c.released);
    }
}

TEST_F(PlaybackHubTest, ASilentDeviceThatComesBackTakesTheRoleOnlyWhenNobodyTookIt) {
    auto phone = hub.subscribe(kUser, "B");
    apply(hub, kUser, request("A", "play"));
    // The clock stops exactly at the limit, which is already enough for a release.
    clock.advanceSeconds(PlaybackHub::kSilenceLimit.count());
    hub.releaseDepartedDevices();
    // Back, with its heartbeat: the role was free, so it is A's again.
    EXPECT_EQ(apply(hub, kUser, request("A", "sync"))->session().activeDeviceId, "A");

    // A falls silent a second time, but now B plays before A comes back.
    clock.advanceSeconds(PlaybackHub::kSilenceLimit.count());
    hub.releaseDepartedDevices();
    apply(hub, kUser, request("B", "play"));
    // Back after B took it: A stays passive.
    const Snapshot s = apply(hub, kUser, request("A", "sync"));
    // While another device is active, a sync is no way to take the role, so A's heartbeat leaves B
    // in place.
    EXPECT_EQ(s->session().activeDeviceId, "B");
    // Opening a stream is being heard as well.
    clock.advanceSeconds(PlaybackHub::kSilenceLimit.count() - 1);
    // Registering renews the time B was last heard. The two waits together come to two seconds
    // less than twice the limit, yet B is never silent for longer than the limit less one second.
    hub.registerDevice(kUser, "B", "Phone");
    clock.advanceSeconds(PlaybackHub::kSilenceLimit.count() - 1);
    hub.releaseDepartedDevices();
    EXPECT_EQ(hub.getSession(kUser)->session().activeDeviceId, "B");
}

// Index and position together make B's report differ from the laptop's, which stays on entry 0 at
// 100 s, so a late command that was obeyed would show in the state.
PlaybackState playingEntry(std::int64_t index, double seconds) {
    PlaybackState state = at(seconds);
    state.queueIndex = index;
    return state;
}

// A laptop (A) plays; its link stalls and holds what it sends. The desktop
// (B) takes the role and plays a song of its own. The laptop's held commands
// arrive later, with the revision the laptop had seen.
TEST_F(PlaybackHubTest, ALaptopsHeldCommandsChangeNothingForTheDeviceThatTookTheRole) {
    struct Takeover {
        const char* what;
        bool byTransfer;  // else B claims the role the hub released
    };
    for (const Takeover& takeover :
         {Takeover{"Play Here", true}, Takeover{"a claim after the release", false}}) {
        SCOPED_TRACE(takeover.what);
        const std::string user = takeover.what;
        auto desktopStream = hub.subscribe(user, "B");
        apply(hub, user, withState(request("A", "sync"), at(100)));
        // The revision the laptop goes on sending while its link is stalled; everything B does
        // afterwards makes it old.
        const std::int64_t seenByLaptop = hub.getSession(user)->session().revision;
        if (takeover.byTransfer) {
            // The direct way: B takes the role while A still holds it, and sends its state along.
            apply(hub, user, withState(request("B", "transfer"), at(102)));
        } else {
            // The other way: A is silent up to the limit and the run frees the role, so that B's
            // sync below is what claims it.
            clock.advanceSeconds(PlaybackHub::kSilenceLimit.count());
            hub.releaseDepartedDevices();
        }
        // In both variants B ends up active on entry 2 at 3 s. With the role free this sync also
        // claims it; after the transfer it is an ordinary report.
        apply(hub, user, withState(request("B", "sync"), playingEntry(2, 3)));
        const PlaybackSession before = hub.getSession(user)->session();
        ASSERT_EQ(before.activeDeviceId, "B");
        drain(desktopStream.queue());
        for (const char* word : {"next", "previous", "pause", "play", "seek", "set_muted"}) {
            SCOPED_TRACE(word);
            // Position and muted are filled in for each word, so seek and set_muted also carry a
            // value that would change something if they were obeyed.
            PlaybackCommandRequest late = withPosition(withRevision(request("A", word), seenByLaptop), 5);
            late.muted = true;
            // The late play brings the laptop's old song and position, which must not replace what
            // B is playing.
            if (std::string(word) == "play") late.state = at(100);
            const Snapshot s = apply(hub, user, late);
            // An ignored command leaves no trace: no revision, no pending command, no changed
            // state and nothing in B's stream.
            EXPECT_EQ(s->session().revision, before.revision);
            EXPECT_FALSE(s->session().pendingCommand.has_value());
            EXPECT_EQ(s->session().state, before.state);
            EXPECT_EQ(s->session().activeDeviceId, "B");
            EXPECT_TRUE(drain(desktopStream.queue()).empty());
        }
        // Once it has seen that B plays, the laptop's commands are requests for B.
        const Snapshot asked = apply(hub, user, withRevision(request("A", "next"), before.revision));
        // The same device and the same word are accepted here because the revision is current. The
        // request becomes a pending command for B, with the next revision as its id.
        EXPECT_EQ(pendingId(asked), before.revision + 1);
        EXPECT_EQ(asked->session().pendingCommand->sourceDeviceId, "A");
    }
    // When nobody took the role it let go of, the laptop's held next is its own again.
    apply(hub, kUser, withState(request("A", "sync"), at(100)));
    // This revision is old as well by the time it is used, since the release below makes a newer
    // one. Age alone therefore does not decide: no other device has taken the role in between, so
    // A's command claims it and moves from entry 0 to 1.
    const std::int64_t seen = hub.getSession(kUser)->session().revision;
    clock.advanceSeconds(PlaybackHub::kSilenceLimit.count());
    hub.releaseDepartedDevices();
    const Snapshot own = apply(hub, kUser, withRevision(request("A", "next"), seen));
    EXPECT_EQ(own->session().activeDeviceId, "A");
    EXPECT_EQ(own->session().state.queueIndex, 1);
}

TEST_F(PlaybackHubTest, APassiveDevicesCommandAboutASongNoLongerCurrentMovesNothing) {
    apply(hub, kUser, withState(request("A", "sync"), at(10)));
    // A's position moves on: the song stays the same.
    apply(hub, kUser, withState(request("A", "sync"), at(16)));
    // The two syncs made revisions 1 and 2, so this is 1, a revision B saw while the first song
    // was already current. B's next is accepted although it is one revision behind, because just
    // the position has changed since.
    const std::int64_t seenOnFirst = hub.getSession(kUser)->session().revision - 1;
    const Snapshot taken = apply(hub, kUser, withRevision(request("B", "next"), seenOnFirst));
    ASSERT_TRUE(taken->session().pendingCommand.has_value());
    // A carries it out and reports the next song.
    apply(hub, kUser, withAck(withState(request("A", "sync"), playingEntry(1, 0)), pendingId(taken)));
    // A's report carried both the acknowledgement and entry 1, so the press has been carried out
    // and nothing is pending.
    const PlaybackSession onSecond = hub.getSession(kUser)->session();
    ASSERT_FALSE(onSecond.pendingCommand.has_value());
    // The same press sent again (or another sent before B saw the second
    // song) would skip a song nobody asked to skip.
    for (const char* word : {"next", "previous", "seek"}) {
        SCOPED_TRACE(word);
        // The position matters just for seek. These three words refer to the song that was current
        // when they were sent, and that song has changed since revision 1.
        const Snapshot s = apply(hub, kUser, withPosition(withRevision(request("B", word), seenOnFirst), 5));
        EXPECT_EQ(s->session().revision, onSecond.revision);
        EXPECT_FALSE(s->session().pendingCommand.has_value());
    }
    // A pause is about no particular song.
    EXPECT_TRUE(
        apply(hub, kUser, withRevision(request("B", "pause"), seenOnFirst))->session().pendingCommand);
    // Nor is a press about the second song overtaken.
    const Snapshot skip = apply(hub, kUser, withRevision(request("B", "next"), onSecond.revision));
    // The pause accepted above was still pending; a command from the revision of the second song
    // takes its place.
    EXPECT_EQ(skip->session().pendingCommand->command, "next");
}

TEST_F(PlaybackHubTest, DeviceLastSeenCountsFromTheStartOfItsSecond) {
    // lastSeen is kept in whole seconds, so a device registered 0.7 s into a second counts as seen
    // at the start of it. It is therefore gone 299.8 s after its registration, when 300.5 s have
    // passed since the start of that second.
    clock.advanceMillis(700);
    hub.registerDevice(kUser, "A", "Laptop");
    clock.advanceMillis(299'000);  // 299.7 s after the start of the second lastSeen names
    EXPECT_NE(findDevice(hub.getSession(kUser), "A"), nullptr);
    clock.advanceMillis(800);  // 300.5 s after the start of lastSeen's second
    EXPECT_EQ(findDevice(hub.getSession(kUser), "A"), nullptr);
}

TEST_F(PlaybackHubTest, CommandWithoutANameKeepsTheDeviceName) {
    hub.registerDevice(kUser, "A", "Laptop");
    clock.advanceSeconds(5);
    // The request carries no device name, and a missing name must not erase the one given at
    // registration. The sighting still renews lastSeen.
    const Snapshot s = apply(hub, kUser, request("A", "play"));
    const PlaybackDevice* device = findDevice(s, "A");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name, "Laptop");
    EXPECT_EQ(device->lastSeen, clock.nowSeconds());
    // A name that does come with a command replaces the stored one.
    PlaybackCommandRequest renamed = request("A", "pause");
    renamed.deviceName = "Desk";
    EXPECT_EQ(findDevice(apply(hub, kUser, renamed), "A")->name, "Desk");
}

TEST_F(PlaybackHubTest, RegistrationIsPublishedAtTheSameRevision) {
    apply(hub, kUser, request("A", "play"));
    auto watcher = hub.subscribe(kUser);
    hub.getSession(kUser);
    // An empty device id registers nothing, and a plain read changes nothing, so neither reaches
    // the streams.
    hub.registerDevice(kUser, "", "");
    EXPECT_TRUE(drain(watcher.queue()).empty());
    hub.registerDevice(kUser, "B", "Phone");
    const auto published = drain(watcher.queue());
    ASSERT_EQ(published.size(), 1u);
    // A change in the device list is published without a new revision. A client that skipped
    // snapshots with a revision it already knows would miss new devices.
    EXPECT_EQ(published[0]->session().revision, 1);
    EXPECT_NE(findDevice(published[0], "B"), nullptr);
}

TEST_F(PlaybackHubTest, AStalledQueueKeepsOnlyTheLatestWhileOthersGetEveryOne) {
    // Two subscriptions of the same user differ just in how they are read: this one is left alone,
    // the other is emptied after each change. A slow reader must not cost the other one any
    // snapshots.
    auto stalled = hub.subscribe(kUser);
    auto reading = hub.subscribe(kUser);
    std::vector<std::int64_t> read;
    for (int i = 1; i <= 7; ++i) {
        apply(hub, kUser, withState(request("A", "sync"), at(i)));
        for (const auto& s : drain(reading.queue())) read.push_back(s->session().revision);
    }
    EXPECT_EQ(read, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::int64_t> kept;
    for (const auto& s : drain(stalled.queue())) kept.push_back(s->session().revision);
    // Each newer snapshot took the place of the one that was waiting. A snapshot holds the whole
    // session, so the reader needs no earlier ones to catch up.
    EXPECT_EQ(kept, (std::vector<std::int64_t>{7}));
    // Taken: the next change arrives whole.
    apply(hub, kUser, withState(request("A", "sync"), at(100)));
    const auto next = drain(stalled.queue());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->session().state.currentTime, 100);
}

TEST_F(PlaybackHubTest, CancelledQueueIsClosedAndGetsNothingMore) {
    auto subscription = hub.subscribe(kUser);
    auto other = hub.subscribe(kUser);
    // Taken before cancel, to look at the same queue afterwards.
    SnapshotQueue& queue = subscription.queue();
    subscription.cancel();
    // A second cancel must have no effect, neither on the other subscription nor on the count of
    // subscribers.
    subscription.cancel();
    apply(hub, kUser, request("A", "play"));
    Snapshot snapshot;
    // The queue reports Closed and not Empty, so a reader can tell the end of its stream from a
    // pause in it.
    EXPECT_EQ(queue.tryTake(snapshot), SnapshotQueue::Take::Closed);
    EXPECT_EQ(drain(other.queue()).size(), 1u);
    EXPECT_EQ(hub.subscriberCount(kUser), 1u);
    other.cancel();
    EXPECT_EQ(hub.subscriberCount(kUser), 0u);
}

TEST_F(PlaybackHubTest, SnapshotsShareNothingWithTheStoredSession) {
    apply(hub, kUser, withState(request("A", "sync"), at(10)));
    const Snapshot before = hub.getSession(kUser);
    // Copies the text into a string of its own, so the comparison below does not depend on the
    // snapshot it checks.
    const std::string firstSong(before->session().state.queue.at(0).text());
    PlaybackState changed = at(20);
    // The new queue gives the song with id s0 another title. An edit in place would show through
    // in the snapshot taken earlier.
    changed.queue =
        testing::queueOf({testing::songFrom(R"({"id":"s0","title":"renamed"})"), testing::song("s1")});
    apply(hub, kUser, withState(request("A", "sync"), changed));
    EXPECT_EQ(before->session().state.currentTime, 10);
    EXPECT_EQ(before->session().state.queue.at(0).text(), firstSong);
    EXPECT_EQ(hub.getSession(kUser)->session().state.queue.at(0).text(), R"({"id":"s0","title":"renamed"})");
}

// A state whose one queue entry takes `bytes` as written. (Made from its
// compact text directly: reading megabytes is slow in a sanitized build.)
PlaybackState ofSize(std::size_t bytes, std::int64_t index = -1) {
    PlaybackState state;
    // {"id":"big","title":"..."} takes 23 bytes around the title.
    SongQueue::Builder queue;
    // The size must be at least 23, because the subtraction is unsigned and would wrap around. For
    // one MiB the title gets 1,048,553 letters and the entry takes exactly 1,048,576 bytes.
    queue.addCompact(R"({"id":"big","title":")" + std::string(bytes - 23, 't') + "\"}");
    state.queue = queue.build();
    // With the default of -1 no song is current; with 0 the big entry is also the current song,
    // which the tests of shared text rely on.
    state.queueIndex = index;
    return state;
}

constexpr std::size_t kMiB = 1024 * 1024;

// Orders of commands after which the session would have held more than the
// budget: the pending command's state was not counted, and a current song
// that is its queue entry was counted once but held twice.
TEST_F(PlaybackHubTest, TheBudgetBoundsTheWholeSessionWhateverTheOrderOfCommands) {
    struct Step {
        PlaybackCommandRequest request;
        // Whether this step must be refused as StateTooLarge.
        bool refused;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto big = [](std::size_t mib, std::int64_t index = -1) { return ofSize(mib * kMiB, index); };
    // The sizes are chosen to lie on both sides of the budget. Where a pending command is
    // replaced, 3 MiB are stored and 4 pending, 7 in all. Another 4 takes the place of the first 4
    // and fits, though adding it would make 11, while a pending 6 would make 9 and is refused. In
    // the last case a current song counted twice would make the first 6 MiB state too large by
    // itself.
    const std::vector<Case> cases = {
        {"a pending state beside the stored one",
         {{withState(request("A", "sync"), big(5)), false},
          {withState(request("B", "pause"), big(5)), true}}},
        {"the stored state beside a pending one",
         {{request("A", "play"), false},
          {withState(request("B", "pause"), big(5)), false},
          {withState(request("A", "sync"), big(5)), true},
          // Acknowledged in the same report, the pending command makes room.
          {withAck(withState(request("A", "sync"), big(5)), 2), false}}},
        {"the active device's command clears the pending one",
         {{request("A", "play"), false},
          {withState(request("B", "pause"), big(5)), false},
          {withState(request("A", "next"), big(5)), false}}},
        {"a transfer clears the pending one",
         {{request("A", "play"), false},
          {withState(request("B", "pause"), big(5)), false},
          {withState(request("C", "transfer"), big(5)), false}}},
        {"a pending command replaced frees its room",
         {{withState(request("A", "sync"), big(3)), false},
          {withState(request("B", "pause"), big(4)), false},
          {withState(request("C", "seek"), big(4)), false},
          {withState(request("C", "seek"), big(6)), true}}},
        {"a current song that is its queue entry is held once",
         {{withState(request("A", "sync"), big(6, 0)), false},
          {withState(request("B", "pause"), big(1, 0)), false},
          {withState(request("C", "pause"), big(3, 0)), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A user for each case keeps the text stored by one case out of the next one's budget.
        const std::string user = c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // Read just before the command, so a refused step can be checked against the revision
            // it found.
            const Snapshot before = hub.getSession(user);
            const std::string& device = c.steps[i].request.deviceId;
            const AppliedCommand applied = hub.applyCommand(user, c.steps[i].request);
            EXPECT_EQ(applied.refusal == CommandRefusal::StateTooLarge, c.steps[i].refused);
            // Checked after accepted and refused steps alike: the limit holds for stored state and
            // pending state together.
            EXPECT_LE(heldSongBytes(applied.snapshot->session()), kMaxStateSongBytes);
            if (c.steps[i].refused) {
                EXPECT_EQ(applied.snapshot->session().revision, before->session().revision);
                // Nothing of it is kept, but its device was heard.
                EXPECT_NE(findDevice(applied.snapshot, device), nullptr);
            }
        }
    }
}

TEST_F(PlaybackHubTest, TheCurrentSongSharesTheTextOfItsQueueEntryAndSnapshotsShareTheSession) {
    apply(hub, kUser, withState(request("A", "sync"), ofSize(kMiB, 0)));
    const Snapshot first = hub.getSession(kUser);
    const PlaybackState& state = first->session().state;
    // The current song refers to the text block of its queue entry and has no copy of its own, so
    // the session counts as one MiB below and not two. Code that gave the song its own text would
    // double what a session holds.
    EXPECT_TRUE(state.currentSong.sharesTextWith(state.queue.block()));
    EXPECT_EQ(heldSongBytes(state), kMiB);
    // A copy of the session is a copy of pointers.
    EXPECT_EQ(hub.getSession(kUser)->session().state.queue.block(), state.queue.block());
    // "next" on the last entry changes nothing but the playing flag.
    apply(hub, kUser, request("A", "next"));
    // Comparing blocks shows that the queue was kept as it was and not rebuilt with equal text.
    EXPECT_EQ(hub.getSession(kUser)->session().state.queue.block(), state.queue.block());
}

TEST_F(PlaybackHubTest, ARefusedCommandLeavesTheSessionAndItsStreamsAlone) {
    apply(hub, kUser, withState(request("A", "sync"), ofSize(5 * kMiB)));
    auto watcher = hub.subscribe(kUser);
    // 5 MiB beside the 5 already stored is over the budget, though either state would fit alone.
    PlaybackCommandRequest over = withState(request("B", "pause"), ofSize(5 * kMiB));
    over.deviceName = "Phone";
    EXPECT_EQ(hub.applyCommand(kUser, over).refusal, CommandRefusal::StateTooLarge);
    EXPECT_TRUE(drain(watcher.queue()).empty());
    const Snapshot s = hub.getSession(kUser);
    // Still the revision of A's sync; the refused pause has not used one up.
    EXPECT_EQ(s->session().revision, 1);
    EXPECT_FALSE(s->session().pendingCommand.has_value());
    // Nothing of it is kept, but its device was heard.
    ASSERT_NE(findDevice(s, "B"), nullptr);
    // Even the new device name of the refused command is taken over, because the sighting is
    // recorded apart from the state.
    EXPECT_EQ(findDevice(s, "B")->name, "Phone");
    // A request the reader marked as over the budget is refused as well.
    PlaybackCommandRequest marked = request("A", "sync");
    marked.stateOverBudget = true;
    EXPECT_EQ(hub.applyCommand(kUser, marked).refusal, CommandRefusal::StateTooLarge);
}

// Fills the store with full states of users filler0, filler1, ... (changed a
// second apart, so the first is the one changed longest ago) until one is
// refused; how many were stored.
std::size_t fillStore(PlaybackHub& hub, testsupport::ManualClock& clock, const PlaybackState& full,
                      std::vector<PlaybackSubscription>* streams = nullptr) {
    std::size_t stored = 0;
    // The bound ends the loop when the store never refuses because older states keep giving way;
    // the result is then 1000.
    for (; stored < 1000; ++stored) {
        const std::string user = "filler" + std::to_string(stored);
        // The stream is opened before the state is sent, so a filler is protected from the start.
        // The vector also receives a stream for the user whose state is refused, which makes it
        // one longer than the number stored.
        if (streams != nullptr) streams->push_back(hub.subscribe(user));
        if (hub.applyCommand(user, withState(request("A", "sync"), full)).refusal != CommandRefusal::None)
            break;
        // Gives each filler a time of its own, so which state has been idle longest is never a
        // tie.
        clock.advanceSeconds(1);
    }
    return stored;
}

TEST_F(PlaybackHubTest, AFullStoreMakesRoomWithTheLongestIdleLargeStateOfAUserWithoutAStream) {
    // The largest text a single session may hold, so a refusal in the tests of a full store comes
    // from the shared limit and not from the session's own.
    const PlaybackState full = ofSize(kMaxStateSongBytes);
    apply(hub, "household", withState(request("A", "sync"), at(4, false)));  // small: never gives way
    auto listening = hub.subscribe("listening");
    apply(hub, "listening", withState(request("A", "sync"), full));  // has a stream: never gives way
    // Puts the protected states a second before the first filler. Going by age alone they would be
    // the first to be emptied.
    clock.advanceSeconds(1);
    const std::size_t stored = fillStore(hub, clock, full);
    ASSERT_EQ(stored, 1000u) << "a newcomer is never refused while an idle large state can give way";
    // A thousand accepted states do not mean a thousand kept ones; the total stays within the
    // limit.
    EXPECT_LE(hub.storedTextBytes(), kMaxStoredStateBytes);

    // The oldest fillers gave way, emptied; the newest, the listener's and the small one stayed.
    const Snapshot oldest = hub.getSession("filler0");
    EXPECT_EQ(heldSongBytes(oldest->session()), 0u);
    EXPECT_EQ(oldest->session().revision, 2);
    EXPECT_EQ(heldSongBytes(hub.getSession("filler999")->session()), kMaxStateSongBytes);
    EXPECT_EQ(heldSongBytes(hub.getSession("listening")->session()), kMaxStateSongBytes);
    // The hub stores states in normalised form, so the expected value has to be normalised too
    // before it is compared.
    EXPECT_EQ(hub.getSession("household")->session().state, normalizePlaybackState(at(4, false)));
}

TEST_F(PlaybackHubTest, WhenNothingCanGiveWayALargeStateIsRefusedAndASmallOneStillStored) {
    const PlaybackState full = ofSize(kMaxStateSongBytes);
    std::vector<PlaybackSubscription> streams;
    // Handing over streams gives each filler an open stream, so no state can give way and the loop
    // ends at the first refusal.
    const std::size_t stored = fillStore(hub, clock, full, &streams);
    // Full states are all of the same size, so the whole-number quotient is the number that fits.
    EXPECT_EQ(stored, kMaxStoredStateBytes / kMaxStateSongBytes);
    auto watcher = hub.subscribe("late");
    const AppliedCommand refused = hub.applyCommand("late", withState(request("A", "sync"), full));
    // StorageFull and not StateTooLarge: the state is within the budget of its own session, and
    // the store has no room for it.
    EXPECT_EQ(refused.refusal, CommandRefusal::StorageFull);
    // Revision 0 shows that the session is still untouched after the refusal.
    EXPECT_EQ(refused.snapshot->session().revision, 0);
    EXPECT_TRUE(drain(watcher.queue()).empty());
    for (std::size_t i = 0; i < stored; ++i)
        EXPECT_EQ(heldSongBytes(hub.getSession("filler" + std::to_string(i))->session()), kMaxStateSongBytes);

    // A household's queue of 20 songs is stored all the same.
    const PlaybackState twenty = queuedState(20, 0);
    // Makes sure of what the next check relies on: twenty songs take at most half of the size that
    // is stored even when the store is full.
    ASSERT_LE(heldSongBytes(twenty), kAlwaysStoredStateBytes / 2);
    EXPECT_EQ(hub.applyCommand("late", withState(request("A", "sync"), twenty)).refusal,
              CommandRefusal::None);
    EXPECT_EQ(hub.getSession("late")->session().state, normalizePlaybackState(twenty));
    // Nobody gives way for room that would not be enough...
    streams[1].cancel();
    EXPECT_EQ(hub.applyCommand("later", withState(request("A", "sync"), full)).refusal,
              CommandRefusal::StorageFull);
    // One large state could be given up now, but that would not make enough room. The hub has to
    // find this out before it empties anything, or filler1 would lose its queue for a command that
    // is refused anyway.
    EXPECT_EQ(heldSongBytes(hub.getSession("filler1")->session()), kMaxStateSongBytes);
    // ...but once enough streams have gone, their large states give way, the older first.
    streams[0].cancel();
    // Three large states can give way now and two are enough. filler0 and filler1 are emptied,
    // while filler2, changed last of the three, keeps its text.
    streams[2].cancel();
    EXPECT_EQ(hub.applyCommand("later", withState(request("A", "sync"), full)).refusal, CommandRefusal::None);
    EXPECT_EQ(heldSongBytes(hub.getSession("filler0")->session()), 0u);
    EXPECT_EQ(heldSongBytes(hub.getSession("filler1")->session()), 0u);
    EXPECT_EQ(heldSongBytes(hub.getSession("filler2")->session()), kMaxStateSongBytes);
}

TEST_F(PlaybackHubTest, AForgottenUserGivesItsStoredTextBackAtOnce) {
    apply(hub, "gone", withState(request("A", "sync"), ofSize(kMaxStateSongBytes)));
    apply(hub, "stays", withState(request("A", "sync"), at(4)));
    const std::size_t before = hub.storedTextBytes();
    hub.forgetUser("gone");
    // Forgetting an unknown user has no effect; the list of users below shows that it does not
    // create a session either.
    hub.forgetUser("never seen");
    // The total falls by exactly the text of the forgotten user, which shows that the count
    // follows removals and not just additions.
    EXPECT_EQ(hub.storedTextBytes(), before - kMaxStateSongBytes);
    const auto users = hub.usersWithSessions();
    EXPECT_EQ(users, std::vector<std::string>{"stays"});
    // Coming back, the user starts afresh.
    const Snapshot fresh = hub.getSession("gone");
    // Revisions begin at 0 again, so nothing of the earlier session is left to compare with.
    EXPECT_EQ(fresh->session().revision, 0);
    EXPECT_TRUE(fresh->devices().empty());
}

// The active device's every state is refused (too large for its budget, or
// for the store), while it plays on and sends it every few seconds.
TEST_F(PlaybackHubTest, ADeviceWhoseCommandsAreRefusedIsHeardAndKeepsItsRole) {
    struct Refused {
        const char* what;
        CommandRefusal refusal;
    };
    const PlaybackState full = ofSize(kMaxStateSongBytes);
    std::vector<PlaybackSubscription> streams;
    // The fillers hold streams for the whole test, so the store stays full and a full state keeps
    // being refused with StorageFull.
    fillStore(hub, clock, full, &streams);
    for (const Refused& c : {Refused{"too large", CommandRefusal::StateTooLarge},
                             Refused{"the store is full", CommandRefusal::StorageFull}}) {
        SCOPED_TRACE(c.what);
        const std::string user = c.what;
        auto phone = hub.subscribe(user, "B");
        // This state is small enough to be stored in a full store, which gives A the role and a
        // playing session before its reports are refused.
        apply(hub, user, withState(request("A", "sync"), at(1)));
        PlaybackCommandRequest report = request("A", "sync");
        if (c.refusal == CommandRefusal::StateTooLarge)
            report.stateOverBudget = true;
        else
            report.state = full;
        drain(phone.queue());
        // Ten reports 6 s apart cover a minute, well beyond the silence limit. If a refused report
        // did not count as being heard, the run after each one would release A somewhere along the
        // way.
        for (int beat = 0; beat < 10; ++beat) {
            clock.advanceSeconds(6);
            EXPECT_EQ(hub.applyCommand(user, report).refusal, c.refusal);
            hub.releaseDepartedDevices();
        }
        EXPECT_TRUE(drain(phone.queue()).empty());
        const PlaybackSession s = hub.getSession(user)->session();
        EXPECT_EQ(s.activeDeviceId, "A");
        EXPECT_TRUE(s.state.isPlaying);
        // Released while it was away, it takes the free role back with a
        // refused state as with any other command.
        clock.advanceSeconds(PlaybackHub::kSilenceLimit.count());
        hub.releaseDepartedDevices();
        // Makes sure the role really is free, so the next check cannot pass just because A never
        // lost it.
        ASSERT_EQ(hub.getSession(user)->session().activeDeviceId, "");
        // The state is refused again and not stored, yet the same call gives A the free role back.
        EXPECT_EQ(hub.applyCommand(user, report).refusal, c.refusal);
        EXPECT_EQ(hub.getSession(user)->session().activeDeviceId, "A");
    }
}

TEST_F(PlaybackHubTest, DevicesAreBoundedAndTheOneSeenLongestAgoGoesFirst) {
    // Fills the list to its limit, one second between devices, so d0 is the oldest to begin with.
    for (std::size_t i = 0; i < kMaxDevicesPerUser; ++i) {
        hub.registerDevice(kUser, "d" + std::to_string(i), "");
        clock.advanceSeconds(1);
    }
    // Seen again, d0 is the newest; d1 is now the one seen longest ago.
    apply(hub, kUser, request("d0", "play"));
    clock.advanceSeconds(1);
    // The list is full, so this registration pushes out d1. new2 follows without any clock step
    // and pushes out d2 and not new1, though new1 and new2 were seen in the same second.
    hub.registerDevice(kUser, "new1", "");
    // Within the same second the order of sightings still decides.
    hub.registerDevice(kUser, "new2", "");
    const Snapshot s = hub.getSession(kUser);
    // Each newcomer replaces one device, so the length stays at the limit.
    EXPECT_EQ(s->devices().size(), kMaxDevicesPerUser);
    EXPECT_NE(findDevice(s, "d0"), nullptr);
    EXPECT_EQ(findDevice(s, "d1"), nullptr);
    EXPECT_EQ(findDevice(s, "d2"), nullptr);
    EXPECT_NE(findDevice(s, "d3"), nullptr);
    EXPECT_NE(findDevice(s, "new1"), nullptr);
    EXPECT_NE(findDevice(s, "new2"), nullptr);
}

TEST_F(PlaybackHubTest, ALongDeviceNameIsCut) {
    hub.registerDevice(kUser, "A", std::string(10'000, 'n'));
    EXPECT_EQ(findDevice(hub.getSession(kUser), "A")->name, std::string(kMaxDeviceNameBytes, 'n'));
    PlaybackCommandRequest renamed = request("A", "play");
    // The last letter is é, two bytes in UTF-8, so the name is one byte over the limit. A cut at
    // the limit would leave half a letter; both bytes go instead, and the name ends one byte short
    // of the limit.
    renamed.deviceName = std::string(kMaxDeviceNameBytes - 1, 'x') + "\xc3\xa9";
    EXPECT_EQ(findDevice(apply(hub, kUser, renamed), "A")->name, std::string(kMaxDeviceNameBytes - 1, 'x'));
}

TEST(SnapshotQueue, OfferNeverWaitsReplacesTheWaitingOneAndPopWaitsUntilItsDeadline) {
    SnapshotQueue queue;
    // Builds a snapshot that differs from the others just in its revision, which is enough to tell
    // which one was replaced.
    const auto make = [](std::int64_t revision) {
        PlaybackSession session;
        session.revision = revision;
        return std::make_shared<const SessionSnapshot>(std::move(session), std::vector<PlaybackDevice>{});
    };
    Snapshot replaced;
    EXPECT_TRUE(queue.offer(make(1), replaced));
    // Nothing was waiting before the first offer, so there is nothing to hand back.
    EXPECT_EQ(replaced, nullptr);
    for (std::int64_t revision = 2; revision <= 5; ++revision) {
        EXPECT_TRUE(queue.offer(make(revision), replaced));
        ASSERT_NE(replaced, nullptr);
        // Each offer hands back the snapshot it pushed out, the one with the revision before it,
        // and still reports success.
        EXPECT_EQ(replaced->session().revision, revision - 1);
    }
    EXPECT_EQ(queue.size(), 1u);
    const auto left = drain(queue);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->session().revision, 5);
    Snapshot out;
    // An open queue with nothing in it answers Empty; Closed is kept for a queue that has ended.
    EXPECT_EQ(queue.tryTake(out), SnapshotQueue::Take::Empty);
    queue.close();
    // After close an offer returns false, which tells the sender that the snapshot was not taken.
    EXPECT_FALSE(queue.offer(make(6), replaced));
}

}  // namespace
}  // namespace auralcrate::playback
