#pragma once

#include "platform/engine/display.h"

#include <algorithm>
#include <optional>

namespace tolvex::platform {

/// The device screen as the game sees it through the letterbox: what of the world around the
/// content area shows, and how big a content unit is under a finger.
struct ScreenArea {
    /// The screen's edges in content units: the content area's own, or beyond them the margins.
    float left = 0, top = 0, right = kContentWidth, bottom = kContentHeight;
    /// The screen's pixels per content unit.
    float pixelsPerUnit = 1;
    /// The screen's pixels per point (a CSS pixel on the page: its devicePixelRatio; a window's
    /// high-density factor; 1 elsewhere). Sizes meant for a finger are given in points.
    float pixelsPerPoint = 1;
    bool operator==(const ScreenArea&) const = default;

    /// A length of `points` points in content units.
    float unitsOfPoints(float points) const { return points * pixelsPerPoint / pixelsPerUnit; }
};

/// A screen of `w` x `h` pixels with the content area letterboxed in its middle at one uniform scale.
inline ScreenArea screenAreaOf(int w, int h, float pixelsPerPoint = 1) {
    const float fw = static_cast<float>(std::max(1, w));
    const float fh = static_cast<float>(std::max(1, h));
    const float scale = std::min(fw / kContentWidth, fh / kContentHeight);
    const float marginX = (fw / scale - kContentWidth) / 2;
    const float marginY = (fh / scale - kContentHeight) / 2;
    return {.left = -marginX,
            .top = -marginY,
            .right = kContentWidth + marginX,
            .bottom = kContentHeight + marginY,
            .pixelsPerUnit = scale,
            .pixelsPerPoint = pixelsPerPoint > 0 ? pixelsPerPoint : 1};
}

/// The centre x nearest to `x` at which something `width` wide lies whole across the screen: `x`
/// itself where it already does, or where no screen is known. A control laid out on the content
/// area's edge, half in the margin, comes inward just enough on a screen without that margin.
inline float wholeAcross(const std::optional<ScreenArea>& screen, float x, float width) {
    if (!screen) {
        return x;
    }
    const float lo = screen->left + width / 2, hi = screen->right - width / 2;
    return lo <= hi ? std::clamp(x, lo, hi) : x;
}

} // namespace tolvex::platform
