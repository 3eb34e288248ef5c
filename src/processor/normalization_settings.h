// The loudness settings that the jobs receive from the settings record.
#pragma once

namespace auralcrate::processor {

// Only `enabled` changes what the jobs do: the analysis itself uses fixed
// targets, and the two numbers appear only in log lines.
struct NormalizationSettings {
    bool enabled = false;
    double targetLufs = -14.0;
    double truePeakLimit = -1.0;
};

}  // namespace auralcrate::processor
