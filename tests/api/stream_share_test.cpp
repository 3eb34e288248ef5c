// The places of the event streams: each user's share of a kind, the
// process-wide cap shared fairly between users, and the streams of a sign-in
// session ending with it.
#include "api/stream_share.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace auralcrate::api {
namespace {

// Opened streams and which of them were ended, by name.
class OpenStreams {
public:
    void open(StreamShare& kind, const std::string& user, const std::string& name,
              const std::string& session = {}) {
        // Ending a stream only records its name; the Place stays in places_ until this object
        // goes. When a test sees a count drop, the room was therefore freed by the ending itself,
        // not by a destroyed Place. The callback keeps a pointer to this object, which must stay
        // where it is while places are held.
        places_.push_back(std::make_unique<StreamShare::Place>(
            kind.enter(user, session, [this, name] { ended_.insert(name); })));
    }
    const std::set<std::string>& ended() const { return ended_; }

private:
    std::set<std::string> ended_;
    // Declared after ended_, so it is destroyed first, while the set that the callbacks write to
    // still exists.
    std::vector<std::unique_ptr<StreamShare::Place>> places_;
};

TEST(StreamShareTest, AtTheCapTheUserWhoHoldsTheMostMakesWay) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> opened;  // user, stream, oldest first
        std::string newcomer;
        std::set<std::string> ended;
    };
    // The cap is 4 and the new stream counts for its user. In the second case both hold two, but
    // bob's new one makes three, so bob-1 goes although ann-1 is older. In the third cid has one
    // against two and two, and the oldest stream of the equal holders goes. In the last ann
    // reaches two against bob's three, so bob-1 goes although ann-1 is older.
    const std::vector<Case> cases{
        {"a user without streams takes the top holder's oldest",
         {{"ann", "ann-1"}, {"bob", "bob-1"}, {"ann", "ann-2"}, {"ann", "ann-3"}},
         "cid",
         {"ann-1"}},
        {"the top holder makes way for its own new stream",
         {{"ann", "ann-1"}, {"bob", "bob-1"}, {"ann", "ann-2"}, {"bob", "bob-2"}},
         "bob",
         {"bob-1"}},
        {"among equal holders the oldest stream goes",
         {{"bob", "bob-1"}, {"ann", "ann-1"}, {"ann", "ann-2"}, {"bob", "bob-2"}},
         "cid",
         {"bob-1"}},
        {"a user with fewer never loses to one with more",
         {{"ann", "ann-1"}, {"bob", "bob-1"}, {"bob", "bob-2"}, {"bob", "bob-3"}},
         "ann",
         {"bob-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: streams is destroyed first and gives its places back while the share
        // and the cap still exist.
        StreamPlaces places(4);
        StreamShare kind(places);
        OpenStreams streams;
        for (const auto& [user, name] : c.opened) streams.open(kind, user, name);
        // Filling the cap exactly ends nothing; only the fifth stream does.
        EXPECT_TRUE(streams.ended().empty());
        streams.open(kind, c.newcomer, "new");
        EXPECT_EQ(streams.ended(), c.ended);
        // The newcomer took the room of the ended stream: 4 + 1 - 1.
        EXPECT_EQ(places.openCount(), 4u);
    }
}

TEST(StreamShareTest, TheCapCountsEveryKindAndEachKindKeepsItsOwnShare) {
    StreamPlaces places(3);
    // The last argument is each user's share of this kind, here two, beside the cap of three that
    // both kinds fill together.
    StreamShare playback(places, StreamRight::SignedIn, 2);
    StreamShare status(places, StreamRight::SignedIn, 2);
    OpenStreams streams;
    streams.open(playback, "ann", "play-1");
    streams.open(playback, "ann", "play-2");
    streams.open(playback, "ann", "play-3");  // past ann's share of playback streams
    EXPECT_EQ(streams.ended(), (std::set<std::string>{"play-1"}));
    // ann now holds play-2, play-3 and status-1. That reaches the cap without passing it, so
    // nothing ends.
    streams.open(status, "ann", "status-1");
    EXPECT_EQ(places.openCount(), 3u);
    // The stream that makes way is picked across kinds: play-2 is ann's oldest, and it goes
    // although bob asks for a status stream.
    streams.open(status, "bob", "status-2");  // at the cap: ann holds the most
    EXPECT_EQ(streams.ended(), (std::set<std::string>{"play-1", "play-2"}));
    EXPECT_EQ(playback.openCount("ann"), 1u);
    EXPECT_EQ(status.openCount("ann"), 1u);
    EXPECT_EQ(status.openCount("bob"), 1u);
}

TEST(StreamShareTest, ASessionEndsTheStreamsOpenedWithItOfEveryKind) {
    StreamPlaces places;
    StreamShare playback(places);
    StreamShare status(places);
    OpenStreams streams;
    streams.open(playback, "ann", "phone", "session-a");
    streams.open(status, "ann", "console", "session-a");
    streams.open(playback, "ann", "laptop", "session-b");
    streams.open(playback, "bob", "bobs", "session-c");

    // The session alone decides, not the user or the kind: phone and console go, while ann's
    // laptop stays with its own session.
    places.endSession("session-a");
    EXPECT_EQ(streams.ended(), (std::set<std::string>{"phone", "console"}));
    EXPECT_EQ(playback.openCount("ann"), 1u);
    EXPECT_EQ(status.openCount("ann"), 0u);
    places.endSession("");  // streams opened without a session are not one session
    places.endSession("unknown");
    // Still laptop and bobs, so neither of the two calls above ended a stream.
    EXPECT_EQ(places.openCount(), 2u);
}

TEST(StreamShareTest, APlaceGivenBackFreesItsRoom) {
    StreamPlaces places(1);
    StreamShare kind(places);
    std::set<std::string> ended;
    {
        // Uses the form of enter that takes no session. The inner block ends this place's life,
        // which is what frees the only room.
        const StreamShare::Place first = kind.enter("ann", [&] { ended.insert("first"); });
        EXPECT_EQ(places.openCount(), 1u);
    }
    const StreamShare::Place second = kind.enter("bob", [&] { ended.insert("second"); });
    // Shows two things: bob's stream found room without pushing one out, and giving a place back
    // does not call its end callback.
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(places.openCount(), 1u);
}

TEST(StreamShareTest, ASessionEndedBeforeItsStreamOpensGetsNoPlace) {
    // The order of a sign-out that meets a stream's opening: the check has
    // passed, the sign-out ends the session's streams, then the stream opens.
    StreamPlaces places;
    StreamShare kind(places);
    OpenStreams streams;
    // No stream of s1 is open yet, so this call has nothing to end; the places must remember the
    // session for the stream that comes later.
    places.endSession("s1");
    streams.open(kind, "ann", "late", "s1");
    streams.open(kind, "ann", "other session", "s2");
    // The late stream learns of the refusal through its end callback, the same way as a stream
    // ended later on.
    EXPECT_EQ(streams.ended(), (std::set<std::string>{"late"}));
    // Only the stream of s2 counts; the refused one takes no room, even though its Place object is
    // still held.
    EXPECT_EQ(places.openCount(), 1u);
}

TEST(StreamShareTest, CheckingRightsEndsTheStreamsWhoseRightIsGone) {
    struct Case {
        const char* what;
        std::optional<SessionRight> right;  // of session "s1", which "ann" opened
        // Tells a failed look-up from a session that is gone. Both come with no right, but when
        // this is true nothing may be ended on the strength of that answer.
        bool unknown;
        std::set<std::string> ended;
    };
    // A right names the session's user and whether that user is an administrator. The user must
    // match the one who opened the stream: bob's right ends both of ann's streams although he is
    // an administrator.
    const std::vector<Case> cases{
        {"a valid administrator keeps both", SessionRight{"ann", true}, false, {}},
        {"an administrator set back keeps only the plain kind",
         SessionRight{"ann", false},
         false,
         {"status"}},
        {"an expired or deleted session ends both", std::nullopt, false, {"playback", "status"}},
        {"a session of another user ends both", SessionRight{"bob", true}, false, {"playback", "status"}},
        {"a failed look-up keeps both", std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlaces places;
        StreamShare playback(places);
        // Only this kind asks for an administrator. The playback share keeps the default right,
        // for which a valid session of the same user is enough.
        StreamShare status(places, StreamRight::Administrator);
        OpenStreams streams;
        streams.open(playback, "ann", "playback", "s1");
        streams.open(status, "ann", "status", "s1");
        // A stream the cases do not touch: s2 is always answered with a valid administrator, so
        // this one must stay open in every round.
        streams.open(status, "cid", "someone else", "s2");
        std::map<std::string, int> asked;
        places.checkRights([&](const std::string& session, bool& unknown) -> std::optional<SessionRight> {
            ++asked[session];
            if (session == "s2") return SessionRight{"cid", true};
            unknown = c.unknown;
            return c.right;
        });
        EXPECT_EQ(streams.ended(), c.ended);
        // s1 has two streams, yet its right is looked up once and the answer serves both.
        EXPECT_EQ(asked, (std::map<std::string, int>{{"s1", 1}, {"s2", 1}}));  // once per session
    }
}

}  // namespace
}  // namespace auralcrate::api
