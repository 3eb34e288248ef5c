// The loudness values as the songs table stores them: 0 means not measured,
// and a measurement without a finite value is stored as the sentinel -999 for
// both columns, so a later "missing" run does not try the song again.
#pragma once

#include <cmath>

#include "media/audio.h"

namespace auralcrate::media {

inline constexpr double kLoudnessNotFinite = -999;

struct StoredLoudness {
    double integratedLufs = 0;
    double truePeak = 0;
};

inline StoredLoudness storedLoudness(const LoudnessInfo& info) {
    if (!std::isfinite(info.integratedLufs) || !std::isfinite(info.truePeak))
        return {kLoudnessNotFinite, kLoudnessNotFinite};
    return {info.integratedLufs, info.truePeak};
}

}  // namespace auralcrate::media
