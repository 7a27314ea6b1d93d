#pragma once

#include "support/game_harness.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::testing {

/// Which effect brings the screen shown now in, told from the picture right after the change: none
/// is already settled; half-way through, a cross-fade shows the new screen half opaque, a fade (or
/// a flip-fade, which also squeezes it) shows nothing of it yet. Advances the effect to its end.
inline std::string observedEffect(GameHarness& h) {
    auto& scenes = h.p().scenes();
    if (!scenes.isChanging()) {
        return "none";
    }
    h.frames(6);
    const platform::Group* view = scenes.currentView();
    std::string effect = "?";
    if (view != nullptr) {
        if (std::abs(view->alpha - 0.5f) < 0.1f) {
            effect = "crossfade";
        } else if (view->alpha < 0.05f) {
            effect = view->xScale < 0.5f ? "flipfade" : "fade";
        }
    }
    h.frames(kSettleFrames);
    return effect;
}

/// Harness options for a fixed seed, or for a data folder kept across launches.
inline HarnessOptions withSeed(std::uint64_t seed) {
    HarnessOptions o;
    o.seed = seed;
    return o;
}
inline HarnessOptions inDataDir(const std::filesystem::path& dir) {
    HarnessOptions o;
    o.dataDir = dir;
    return o;
}

/// The visible objects showing `asset` (or a text) whose centre lies on the row at `y`.
inline std::vector<nlohmann::json> onRow(GameHarness& h, std::string_view asset, float y) {
    std::vector<nlohmann::json> hits;
    for (auto& o : h.find(asset)) {
        if (std::abs(o["y"].get<float>() - y) < 0.5f) {
            hits.push_back(o);
        }
    }
    return hits;
}

} // namespace tolvex::testing
