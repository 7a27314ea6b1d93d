#pragma once

#include "run/run.h"

namespace tolvex::run {

/// The run opened up for tests and benchmarks, to set up what play would take long or luck to
/// reach: a course laid by hand under the hero, or a hero kept alive at full speed for as long as a
/// measure needs. The game never includes this. What then happens to the run goes through the
/// game's own doors, as in play: touches, keys, frames.
class RunSceneTestApi {
public:
    explicit RunSceneTestApi(RunScene& run) : run_(run) {}

    Course& course() { return *run_.course_; }
    Player& hero() { return run_.player_; }

private:
    RunScene& run_;
};

} // namespace tolvex::run
