#pragma once

#include "platform/engine/scene_manager.h"

#include <cstdint>
#include <string>

namespace tolvex::app {

/// Everything a run starts from that decides how it goes: with the same inputs at the same frames
/// it plays again exactly.
struct RunStart {
    /// The run's scene: "play" or "worldcompetition".
    std::string scene;
    /// The seed of the run's own generator, drawn from the game's one generator.
    std::uint64_t seed = 0;
    /// The clock's frame when the run was created.
    std::int64_t frame = 0;
    /// How the run's screen came in: a fade keeps it from taking touches for its first half.
    platform::Effect entry = platform::Effect::None;
    /// Upgrade levels (1 to 6) and the mode's gift tally carried over from earlier runs.
    std::int64_t magnet = 1, shield = 1, gift = 1;
    double tally = 0;
    /// A watched run touches no network: it runs as in the simulator (no reachability test, no ads).
    bool offline = false;
};

/// How a run ended; `Unfinished` marks a record written while its run was still going on.
enum class RunEndKind { Fell, LivesLost, Left, Unfinished };

struct RunEnd {
    RunEndKind kind = RunEndKind::Fell;
    std::int64_t frame = 0;
    /// The hero's distance and the award (0 for a run left through the pause menu).
    double x = 0;
    std::int64_t award = 0;
};

/// Hears each run start and end. The recorder keeps them; a recorded run being watched hands the
/// run its recorded seed and levels in `runStarting`.
class RunJournal {
public:
    virtual ~RunJournal() = default;
    virtual void runStarting(RunStart& start) = 0;
    virtual void runEnded(const RunEnd& end) = 0;
};

} // namespace tolvex::app
