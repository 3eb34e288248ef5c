/*
 * Builds the preset table in memory and answers id lookups by scanning it in order, with one
 * shared instance for callers that bring none.
 */
#include "recommend/listening_modes.h"

namespace auralcrate::recommend {

// The numbers fill familiarity, exploration and recency by position, so reordering those fields
// would swap them without a compile error.
ListeningModePresets::ListeningModePresets()
    : presets_{
          {"default", "Default", "Balanced mix of familiar and new music", 0.5, 0.5, 0.5},
          {"focus", "Focus", "Familiar, predictable music for concentration", 0.8, 0.2, 0.5},
          {"discover", "Discover", "Explore new music and forgotten tracks", 0.2, 0.9, 0.3},
          {"party", "Party", "Upbeat, familiar hits with some variety", 0.7, 0.4, 0.7},
          {"sleep", "Sleep", "Calm, familiar music with minimal surprises", 0.6, 0.1, 0.4},
          {"background", "Background", "Non-distracting music for casual listening", 0.6, 0.3, 0.5},
          {"familiar", "Familiar Only", "Only play songs you've already listened to", 1.0, 0.0, 0.5},
          {"rediscover", "Rediscover", "Forgotten favorites from your past", 0.7, 0.2, 0.0},
          {"custom", "Custom", "Adjust sliders to your preferences", 0.5, 0.5, 0.5},
      } {}

// The result points into presets_, so it must not outlive this object.
const ListeningModePreset* ListeningModePresets::find(std::string_view id) const {
    for (const auto& preset : presets_) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

const ListeningModePresets& sharedListeningModes() {
    // Built on the first call; C++ lets only one thread run this initialisation.
    static const ListeningModePresets presets;
    return presets;
}

}  // namespace auralcrate::recommend
