#pragma once

#include "app/game.h"
#include "replay/run_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvex::replay {

/// Records every run: its start, each touch and key with its frame, and its end. When a run ends
/// the data folder's `replays/` keeps it as the mode's last run, and as its best run when no earlier
/// run of the mode earned more (the longer one wins a tie). Each file is written atomically; a
/// failed write is logged and touches nothing else.
class Recorder : public app::RunJournal {
public:
    /// `folder` empty: runs are recorded in memory only (an autoplayed or watched game).
    Recorder(app::Game& game, std::filesystem::path folder);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void runStarting(app::RunStart& start) override;
    void runEnded(const app::RunEnd& end) override;

    /// The run under way (its end not yet known), or else the last run; null before the first.
    const RunRecord* current() const;
    bool running() const { return live_.has_value(); }
    /// The run under way, recorded up to now (its end `Unfinished`, at the hero's distance now), or
    /// else the last run; nothing before the first.
    std::optional<RunRecord> snapshot() const;

    /// The next run started plays `record` again: it takes the recorded seed and touches no
    /// network; nothing of it is recorded. `ended` hears its end.
    void watch(const RunRecord& record, std::function<void(const app::RunEnd&)> ended);
    /// True while a watched run is under way.
    bool watchingRun() const { return watching_; }
    /// Stops waiting for a watched run.
    void stopWatching();

    /// Asked at the start of every run that is not watched: a seed to lay its course from in place
    /// of the one drawn (a competition run's ticket), or nothing.
    std::function<std::optional<std::uint64_t>(const app::RunStart&)> courseSeed;

    /// `replays/last-<mode>.run` and `replays/best-<mode>.run` for the scene's mode.
    std::filesystem::path lastFile(const std::string& scene) const;
    std::filesystem::path bestFile(const std::string& scene) const;

private:
    void heard(const platform::InputEvent& e);
    void keepTapMemory();
    void store(const RunRecord& r);
    void write(const std::filesystem::path& file, const RunRecord& r);

    app::Game& game_;
    std::filesystem::path folder_;
    std::optional<RunRecord> live_, last_;
    bool tapMemoryPending_ = false;
    std::optional<RunRecord> watched_;
    std::function<void(const app::RunEnd&)> watchedEnded_;
    bool watching_ = false;
    platform::ListenerId inputListener_ = 0, frameEndListener_ = 0;
};

/// Records every run of `game` into its data folder's `replays/`.
void startRecording(app::Game& game);
/// The game's recorder; null when the game records nothing.
Recorder* recorderOf(app::Game& game);

} // namespace tolvex::replay
