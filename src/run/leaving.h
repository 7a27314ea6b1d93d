#pragma once

#include "platform/engine/display.h"

#include <memory>
#include <vector>

namespace tolvex::run {

/// Pictures the course has let go of behind the view, kept drawn while they may still show in the
/// screen's left margin. The run's rules no longer see them: only the screen's edge ends them, so the
/// course plays the same on every screen while nothing vanishes in sight.
class LeavingViews {
public:
    /// Keeps `view` drawn; it ends `reach` right of its x. `owner` is kept alive with it, so that a
    /// sink, a fade or a flight under way still finds it and ends it as it would have on the course.
    void keep(platform::DisplayPtr view, double reach, std::shared_ptr<const void> owner = {});
    /// Lets go of every kept picture whose right end lies left of `screenLeft` (world units), and of
    /// those already taken off the display.
    void trim(double screenLeft);
    /// Takes every kept picture off the display.
    void clear();
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        platform::DisplayPtr view;
        double reach = 0;
        std::shared_ptr<const void> owner;
    };
    std::vector<Kept> kept_;
};

} // namespace tolvex::run
