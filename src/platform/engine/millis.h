#pragma once

#include <chrono>

namespace tolvex::platform {

/// The game's time in milliseconds: how long something lasts, or a moment as the time since the
/// game started. Whole numbers of milliseconds may be written `300ms` (std::chrono_literals).
using Millis = std::chrono::duration<double, std::milli>;

} // namespace tolvex::platform
