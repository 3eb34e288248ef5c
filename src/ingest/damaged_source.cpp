#include "ingest/damaged_source.h"

#include "media/audio.h"
#include "media/length_shortfall.h"

namespace auralcrate::ingest {

TranscodeVerdict judgeTranscode(const TranscodeEvidence& evidence) {
    if (media::reportsDecodingErrors(evidence.ffmpegOutput)) return TranscodeVerdict::Damaged;
    if (!evidence.declaredMs || !evidence.writtenMs) return TranscodeVerdict::Whole;
    if (!media::fallsShort(*evidence.declaredMs, *evidence.writtenMs)) return TranscodeVerdict::Whole;
    // The transcode itself has checked that the file holds what ffmpeg
    // reported processing; if that too falls short, the input ended early.
    const auto encoded = media::reportedEncodedMs(evidence.ffmpegOutput);
    if (encoded && media::fallsShort(*evidence.declaredMs, *encoded)) return TranscodeVerdict::Damaged;
    return TranscodeVerdict::Unfinished;
}

}  // namespace auralcrate::ingest
