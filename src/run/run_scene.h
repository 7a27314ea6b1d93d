#pragma once

#include "app/scenes.h"

#include <memory>

namespace tolvex::run {

enum class Mode { Free, Competition };

/// The run in one of its two modes: `play` (free) or `worldcompetition`.
std::unique_ptr<platform::Scene> makeRunScene(app::Game& game, Mode mode);

} // namespace tolvex::run
