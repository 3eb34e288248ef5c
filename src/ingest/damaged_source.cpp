#include "ingest/damaged_source.h"

#include "media/audio.h"

namespace auralcrate::ingest {

bool looksDamaged(const TranscodeEvidence& evidence) {
    if (media::reportsDecodingErrors(evidence.ffmpegOutput)) return true;
    if (!evidence.declaredMs || !evidence.writtenMs) return false;
    std::int64_t shortfall = *evidence.declaredMs - *evidence.writtenMs;
    return shortfall >= kShortfallMinMs &&
           static_cast<double>(shortfall) >= kShortfallFraction * static_cast<double>(*evidence.declaredMs);
}

}  // namespace auralcrate::ingest
