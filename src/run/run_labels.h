#pragma once

#include "platform/engine/platform.h"

#include <cstdint>

namespace tolvex::run {

/// The labels a pick-up floats over the run, on the scene's own view above every layer: each rises
/// as it fades out after a moment, and goes.
class RunLabels {
public:
    explicit RunLabels(platform::Platform& p) : p_(p) {}

    /// The run's view they go on; set when the scene is created.
    void setView(platform::Group& view) { view_ = &view; }
    /// A power-up's banner picture ("magnet on", "shield on") near the bottom-left corner.
    void showBanner(const char* image);
    /// "+N" for the gift's worth.
    void showGiftLabel(std::int64_t value);

private:
    void floatAway(const platform::DisplayPtr& label, float fromY, platform::Millis time);

    platform::Platform& p_;
    platform::Group* view_ = nullptr;
};

} // namespace tolvex::run
