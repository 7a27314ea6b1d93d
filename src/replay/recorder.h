#pragma once

#include "app/game.h"
#include "replay/run_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tolvex::replay {

/// Records every run: its start, each touch and key with its frame, and its end. When a run ends
/// the data folder's `replays/` keeps it as the mode's last run, and as its best run when no earlier
/// run of the mode earned more (the longer one wins a tie). Each file is written atomically; a
/// failed write is logged and touches nothing else.
///
/// The files are written in the frames after the run's end, a few frames apart (the last run's,
/// then the best run's), so that the end's own frame, which builds the after-run screen and saves the store,
/// does not also wait on them; a new run, an interruption (the page may be closing) or the recorder's
/// end writes what is still due at once. The best run's end is kept in memory once read or written,
/// and read again only when the file is no longer the one seen (its size or time changed).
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

    /// Frames between a run's end and the writing of its last file, and between that and its best
    /// file: a page that catches up runs up to four frames at one call of the browser, and each write
    /// is to fall in a call of its own.
    static constexpr int kFramesApart = 4;
    /// Frames after a run's end until both of its files are written.
    static constexpr int kFramesToStore = 2 * kFramesApart;
    /// Writes at once what is still due of the last run's files.
    void storeNow();

private:
    void heard(const platform::InputEvent& e);
    void keepTapMemory();
    void storeOne();
    void storeStep();
    void storeBest(const RunRecord& r);
    bool write(const std::filesystem::path& file, const RunRecord& r);

    // A best file as last seen: its run's end, and the file's size and time then.
    struct SeenBest {
        std::string scene;
        app::RunEnd end;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
    };
    std::optional<SeenBest> seenBest(const std::filesystem::path& file) const;
    void sawBest(const std::filesystem::path& file, const RunRecord& r);

    app::Game& game_;
    std::filesystem::path folder_;
    std::optional<RunRecord> live_, last_;
    bool tapMemoryPending_ = false;
    // The last run's files still to write: its last file first, then its best, kFramesApart and
    // kFramesToStore frames after `endFrame_`.
    bool lastDue_ = false, bestDue_ = false;
    std::int64_t endFrame_ = 0;
    std::map<std::filesystem::path, SeenBest> bests_;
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
