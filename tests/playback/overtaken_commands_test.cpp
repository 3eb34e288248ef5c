#include "playback/overtaken_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_states.h"

namespace auralcrate::playback {
namespace {

using testing::request;

// A device that is not the active one sends a command, having seen the
// session at `revision`. The current song has been current since revision 10;
// the sender lost the role at revision 7 (or never held it: 0).
struct Case {
    const char* what;
    const char* command;
    std::int64_t revision;
    std::int64_t roleLostAt;
    bool overtaken;
};

TEST(OvertakenCommands, AreThoseSentWhileTheSenderHeldTheRoleOrAboutASongNoLongerCurrent) {
    const std::vector<Case> cases = {
        {"its own next, sent before it lost the role", "next", 6, 7, true},
        {"its own pause, sent before it lost the role", "pause", 6, 7, true},
        {"its own play of a picked song, sent before it lost the role", "play", 6, 7, true},
        {"a volume it set before it lost the role", "set_volume", 6, 7, true},
        {"a pause sent once it saw the loss", "pause", 7, 7, false},
        {"a next about the song playing now", "next", 10, 7, false},
        {"a next about the song before", "next", 9, 7, true},
        {"a previous about the song before", "previous", 9, 0, true},
        {"a seek in the song before", "seek", 9, 0, true},
        {"a pause sent while the song before played", "pause", 9, 0, false},
        {"a song picked while the song before played", "play", 9, 0, false},
        {"a mute sent while the song before played", "set_muted", 9, 0, false},
        {"a command of a sender that never held the role", "next", 12, 0, false},
        {"a sender that does not say what it saw", "next", 0, 7, false},
        {"a transfer sent before it lost the role", "transfer", 6, 7, false},
        {"a sync sent before it lost the role", "sync", 6, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackCommandRequest sent = request("laptop", c.command);
        sent.revision = c.revision;
        EXPECT_EQ(overtakenCommand(sent, CommandTimes{10, c.roleLostAt}), c.overtaken);
    }
}

}  // namespace
}  // namespace auralcrate::playback
