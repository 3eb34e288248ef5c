// The listening-mode presets: a fixed table, built once at start-up, from a
// mode id to the familiarity, exploration and recency the mode stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace auralcrate::recommend {

struct ListeningModePreset {
    std::string id;
    std::string name;
    std::string description;
    double familiarity = 0.5;
    double exploration = 0.5;
    double recency = 0.5;
};

inline constexpr std::string_view kDefaultListeningMode = "default";

class ListeningModePresets {
public:
    ListeningModePresets();

    // The presets in the order the listening-modes route lists them.
    const std::vector<ListeningModePreset>& all() const { return presets_; }
    // nullptr when the id is not a preset.
    const ListeningModePreset* find(std::string_view id) const;

private:
    std::vector<ListeningModePreset> presets_;
};

// The presets for code that is handed none (they never change).
const ListeningModePresets& sharedListeningModes();

}  // namespace auralcrate::recommend
