/*
 * Judges a late command by comparing revisions alone, with no clock and no stored state.
 */
#include "playback/overtaken_commands.h"

namespace auralcrate::playback {

bool overtakenCommand(const PlaybackCommandRequest& request, const CommandTimes& times) {
    if (request.revision <= 0) return false;
    if (request.command == "transfer" || request.command == "sync") return false;
    // Strict: with the role lost at 7, revision 6 is overtaken, 7 is not.
    if (request.revision < times.roleLostAt) return true;
    const bool aboutThePlayingSong =
        request.command == "next" || request.command == "previous" || request.command == "seek";
    return aboutThePlayingSong && request.revision < times.songSince;
}

}  // namespace auralcrate::playback
