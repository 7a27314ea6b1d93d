#pragma once

#include "platform/engine/platform.h"

#include <optional>

namespace tolvex::run {

/// The run's three parallax layers behind the world, and the near layer's twin while a wide
/// screen's left margin needs it.
class RunParallax {
public:
    /// Lays the layers in `group` at the run's start places, for the screen shown at the start.
    void build(platform::Stage& stage, platform::Group& group,
               const std::optional<platform::ScreenArea>& screen);
    /// One step at `speed`: each layer moves and wraps; the twin goes at the near layer's first wrap.
    void scroll(double speed);

private:
    platform::ImagePtr far2_, far_, near1_, nearTwin_;
};

} // namespace tolvex::run
