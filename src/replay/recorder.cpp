#include "replay/recorder.h"

#include "run/run.h"

namespace tolvex::replay {

namespace {

const char* modeName(const std::string& scene) {
    return scene == "worldcompetition" ? "competition" : "free";
}

// A later run is kept as the best when it earned more, or as much over a longer way.
bool better(const app::RunEnd& a, const app::RunEnd& b) {
    return a.award > b.award || (a.award == b.award && a.x > b.x);
}

} // namespace

Recorder::Recorder(app::Game& game, std::filesystem::path folder) : game_(game), folder_(std::move(folder)) {
    auto& p = game_.platform;
    inputListener_ = p.inputs.add([this](const platform::InputEvent& e) { heard(e); });
    frameEndListener_ = p.frameEnds.add([this] {
        keepTapMemory();
        storeStep();
    });
}

Recorder::~Recorder() {
    storeNow();
    game_.platform.inputs.remove(inputListener_);
    game_.platform.frameEnds.remove(frameEndListener_);
}

const RunRecord* Recorder::current() const {
    if (live_) {
        return &*live_;
    }
    return last_ ? &*last_ : nullptr;
}

std::filesystem::path Recorder::lastFile(const std::string& scene) const {
    return folder_ / (std::string("last-") + modeName(scene) + ".run");
}

std::filesystem::path Recorder::bestFile(const std::string& scene) const {
    return folder_ / (std::string("best-") + modeName(scene) + ".run");
}

void Recorder::watch(const RunRecord& record, std::function<void(const app::RunEnd&)> ended) {
    watched_ = record;
    watchedEnded_ = std::move(ended);
    watching_ = false;
}

void Recorder::stopWatching() {
    watched_.reset();
    watchedEnded_ = nullptr;
    watching_ = false;
}

void Recorder::runStarting(app::RunStart& start) {
    live_.reset();
    if (watched_) {
        // The watched run is already recorded; it only takes its own seed again.
        start.seed = watched_->start.seed;
        start.offline = true;
        watching_ = true;
        return;
    }
    watching_ = false;
    storeNow();
    if (courseSeed) {
        if (const auto seed = courseSeed(start)) {
            start.seed = *seed;
        }
    }
    RunRecord r;
    r.start = start;
    live_ = std::move(r);
    tapMemoryPending_ = true;
}

void Recorder::keepTapMemory() {
    if (!tapMemoryPending_ || !live_) {
        return;
    }
    // Taken once the tap that brought the run in has been handled to its end.
    tapMemoryPending_ = false;
    const platform::Platform& p = game_.platform;
    platform::TapMemory m = p.tapMemory();
    const double startMs = (static_cast<double>(live_->start.frame) * platform::kFrameTime).count();
    if (m.changedScreen) {
        m.ms -= startMs;
        live_->tapMemory = m;
    }
}

void Recorder::heard(const platform::InputEvent& e) {
    if (e.kind == platform::InputEvent::Kind::Interruption) {
        storeNow(); // the game may be closing
    }
    if (!live_) {
        return;
    }
    keepTapMemory();
    live_->inputs.push_back({game_.platform.clock.frame() - live_->start.frame, e});
}

void Recorder::runEnded(const app::RunEnd& end) {
    if (watching_) {
        watching_ = false;
        auto ended = std::move(watchedEnded_);
        watched_.reset();
        watchedEnded_ = nullptr;
        if (ended) {
            ended(end);
        }
        return;
    }
    if (!live_) {
        return;
    }
    keepTapMemory();
    live_->end = end;
    last_ = std::move(live_);
    live_.reset();
    storeNow(); // an earlier run's files, should any still be due
    if (folder_.empty()) {
        return;
    }
    lastDue_ = true;
    bestDue_ = last_->end.kind != app::RunEndKind::Left;
    endFrame_ = game_.platform.clock.frame();
}

bool Recorder::write(const std::filesystem::path& file, const RunRecord& r) {
    if (const auto error = saveRecord(file, r)) {
        game_.platform.log.line("replays: writing " + file.string() + " failed: " + *error);
        return false;
    }
    return true;
}

std::optional<RunRecord> Recorder::snapshot() const {
    if (!live_) {
        return last_;
    }
    // A run under way ends here in its record: a replay checks that it is still going, and where.
    RunRecord r = *live_;
    const auto* run = dynamic_cast<const run::RunScene*>(game_.platform.scenes().scene(r.start.scene));
    r.end = {.kind = app::RunEndKind::Unfinished,
             .frame = game_.platform.clock.frame(),
             .x = run != nullptr ? run->hero().x : 0,
             .award = 0};
    return r;
}

void Recorder::storeOne() {
    if (lastDue_) {
        lastDue_ = false;
        write(lastFile(last_->start.scene), *last_);
    } else if (bestDue_) {
        bestDue_ = false;
        storeBest(*last_);
    }
}

void Recorder::storeStep() {
    const std::int64_t frame = game_.platform.clock.frame();
    if ((lastDue_ && frame >= endFrame_ + kFramesApart) ||
        (!lastDue_ && frame >= endFrame_ + kFramesToStore)) {
        storeOne();
    }
}

void Recorder::storeNow() {
    while (lastDue_ || bestDue_) {
        storeOne();
    }
}

std::optional<Recorder::SeenBest> Recorder::seenBest(const std::filesystem::path& file) const {
    const auto it = bests_.find(file);
    if (it == bests_.end()) {
        return std::nullopt;
    }
    std::error_code e1, e2;
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(file, e1));
    const std::uintmax_t size = regular ? std::filesystem::file_size(file, e1) : 0;
    const auto time =
        regular ? std::filesystem::last_write_time(file, e2) : std::filesystem::file_time_type{};
    if (!regular || e1 || e2 || size != it->second.size || time != it->second.time) {
        return std::nullopt;
    }
    return it->second;
}

void Recorder::sawBest(const std::filesystem::path& file, const RunRecord& r) {
    std::error_code e1, e2;
    const std::uintmax_t size = std::filesystem::file_size(file, e1);
    const auto time = std::filesystem::last_write_time(file, e2);
    if (e1 || e2) {
        bests_.erase(file);
        return;
    }
    bests_[file] = {.scene = r.start.scene, .end = r.end, .size = size, .time = time};
}

void Recorder::storeBest(const RunRecord& r) {
    const std::filesystem::path file = bestFile(r.start.scene);
    std::optional<SeenBest> best = seenBest(file);
    if (!best) {
        // A damaged best file (or one of another version) gives way to this run; one that cannot be
        // read now may hold a better run, and stays.
        const RecordRead read = loadRecord(file);
        if (read.unreadable) {
            game_.platform.log.line("replays: kept the best run as it is: " + read.error);
            return;
        }
        if (read.record) {
            sawBest(file, *read.record);
            best = SeenBest{.scene = read.record->start.scene, .end = read.record->end};
        }
    }
    if (!best || best->scene != r.start.scene || best->end.kind == app::RunEndKind::Left ||
        better(r.end, best->end)) {
        if (write(file, r)) {
            sawBest(file, r);
        } else {
            bests_.erase(file);
        }
    }
}

void startRecording(app::Game& game) {
    game.runJournal = std::make_unique<Recorder>(game, game.platform.settings().dataDir / "replays");
}

Recorder* recorderOf(app::Game& game) {
    return dynamic_cast<Recorder*>(game.runJournal.get());
}

} // namespace tolvex::replay
