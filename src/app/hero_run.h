#pragma once

#include "app/catalogue.h"
#include "platform/engine/display.h"

namespace tolvex::app {

/// The hero running, in the menu and in a run alike: `run` of `hero` cut into frames 66 wide (its
/// 396 divided by 6) and 82 high, the first five in 750 ms, looping.
inline platform::SpriteSequence heroRunSequence() {
    return {catalogue::hero.run, 396.0f / 6.0f, 82, 5, platform::Millis{750}, true};
}

} // namespace tolvex::app
