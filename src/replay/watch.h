#pragma once

#include "app/game.h"
#include "replay/recorder.h"
#include "replay/replay_run.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tolvex::replay {

/// What a session offers to watch and keep runs: the driver's `replay FILE` and `record FILE`, and
/// `tolvex --replay`. Each returns why it could not, or nothing.
class Watch {
public:
    explicit Watch(app::Game& game);

    /// Loads a recorded run and plays it from its start; the frames that follow play it on.
    std::optional<std::string> replay(const std::filesystem::path& file);
    /// Writes the record of the run under way (so far), or else of the last run.
    std::optional<std::string> record(const std::filesystem::path& file);

    /// The replay started last, if any.
    const ReplayRun* current() const { return replay_.get(); }
    /// For the driver's dump: null, or the replay's `file`, `outcome` and `difference`.
    nlohmann::json dump() const;

private:
    app::Game& game_;
    std::unique_ptr<ReplayRun> replay_;
    std::string file_;
};

/// "playing", "matched", "differed".
const char* outcomeName(ReplayRun::Outcome o);

} // namespace tolvex::replay
