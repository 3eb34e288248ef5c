// The loudness settings that the job routes hand to the ingest pass, the
// pending import and the audio replacement. Only `enabled` changes what they
// do: the analysis itself measures against fixed targets.
#pragma once

namespace auralcrate::media {

struct NormalizationSettings {
    bool enabled = false;
    double targetLufs = -14;
    double truePeakLimit = -1;
};

}  // namespace auralcrate::media
