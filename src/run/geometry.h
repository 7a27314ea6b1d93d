#pragma once

#include <cmath>

namespace tolvex::run {

struct Point {
    double x = 0, y = 0;
};

/// Edges included; y grows downward, so top <= bottom.
struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
};

/// Straight-line distance: what the hit, pickup and magnet tests measure.
inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline bool is_in_rect(Point point, Rect rect) {
    return rect.left <= point.x && point.x <= rect.right && rect.top <= point.y && point.y <= rect.bottom;
}

} // namespace tolvex::run
