#pragma once

#include "app/game.h"

namespace tolvex::app {

/// The interstitial rule, the same on every screen that applies it: draw r from 0 to `bound`
/// (both included) on every call; on 0, and only while advertisements are allowed, initialise the
/// ads service and ask it for an interstitial. Nothing is reported or retried.
void tryShowInterstitial(Game& game, int bound);

} // namespace tolvex::app
