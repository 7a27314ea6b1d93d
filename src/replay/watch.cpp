#include "replay/watch.h"

namespace tolvex::replay {

const char* outcomeName(ReplayRun::Outcome o) {
    switch (o) {
    case ReplayRun::Outcome::Playing:
        return "playing";
    case ReplayRun::Outcome::Matched:
        return "matched";
    case ReplayRun::Outcome::Differed:
        break;
    }
    return "differed";
}

Watch::Watch(app::Game& game) : game_(game) {}

std::optional<std::string> Watch::replay(const std::filesystem::path& file) {
    Recorder* recorder = recorderOf(game_);
    if (recorder == nullptr) {
        return "this game records no runs";
    }
    RecordRead read = loadRecord(file);
    if (!read.record) {
        return file.string() + ": " + read.error;
    }
    // Only one replay at a time: the one before gives the session its own state back first.
    replay_.reset();
    replay_ = std::make_unique<ReplayRun>(game_, *recorder, std::move(*read.record));
    file_ = file.string();
    if (replay_->outcome() == ReplayRun::Outcome::Differed) {
        return file_ + ": " + replay_->difference();
    }
    return std::nullopt;
}

std::optional<std::string> Watch::record(const std::filesystem::path& file) {
    Recorder* recorder = recorderOf(game_);
    const auto r = recorder != nullptr ? recorder->snapshot() : std::nullopt;
    if (!r) {
        return "no run has been played yet";
    }
    if (const auto error = saveRecord(file, *r)) {
        return "cannot write " + file.string() + ": " + *error;
    }
    return std::nullopt;
}

nlohmann::json Watch::dump() const {
    if (!replay_) {
        return nullptr;
    }
    nlohmann::json j = {{"file", file_}, {"outcome", outcomeName(replay_->outcome())}};
    j["difference"] =
        replay_->difference().empty() ? nlohmann::json() : nlohmann::json(replay_->difference());
    return j;
}

} // namespace tolvex::replay
