#pragma once

#include "app/game.h"
#include "replay/recorder.h"
#include "replay/run_record.h"

#include <cstddef>
#include <string>

namespace tolvex::replay {

/// Plays a recorded run again in a game: the recorded levels and tally, the clock at the run's own
/// frame, the run's scene, then each recorded touch and key at its frame through the platform's
/// input path. Nothing is stored meanwhile; when the run ends the game's own levels and tallies
/// come back and the end is compared with the record's.
class ReplayRun {
public:
    enum class Outcome { Playing, Matched, Differed };

    /// Starts the run at once; `outcome()` says Differed with a reason when it cannot start.
    ReplayRun(app::Game& game, Recorder& recorder, RunRecord record);
    ~ReplayRun();
    ReplayRun(const ReplayRun&) = delete;
    ReplayRun& operator=(const ReplayRun&) = delete;

    Outcome outcome() const { return outcome_; }
    /// Why the replay differs from its record (or could not start).
    const std::string& difference() const { return difference_; }
    const RunRecord& record() const { return record_; }

private:
    void deliverDue();
    void afterFrame();
    void ended(const app::RunEnd& end);
    void differ(std::string why);
    void stopFeeding();
    // Gives the session its own levels, tallies and store back; once the run has really ended.
    void restore();

    app::Game& game_;
    Recorder& recorder_;
    RunRecord record_;
    std::size_t nextInput_ = 0;
    Outcome outcome_ = Outcome::Playing;
    std::string difference_;
    platform::ListenerId frameEndListener_ = 0;
    bool restored_ = true;

    // The session's own state, given back when the replay ends.
    std::int64_t magnet_ = 1, shield_ = 1, gift_ = 1;
    double tallyFree_ = 0, tallyCompetition_ = 0;
};

} // namespace tolvex::replay
