#include "verify/verify.h"

#include "app/game.h"
#include "platform/engine/platform.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"
#include "replay/replay_run.h"

#include <algorithm>
#include <array>
#include <memory>

namespace tolvex::replay {

namespace {

// Every picture of the game by the name the game asks for, with the size its file gives (a picture
// shipped only as its sharper @2x file: half of that, rounded up, as the headless game measures it).
constexpr std::array kPictureSizes = {
    PictureSize{"images/buttons/btn_pause-sheet0.png", 30, 30},
    PictureSize{"images/buttons/btn_sound-sheet0.png", 30, 30},
    PictureSize{"images/buttons/btn_sound-sheet1.png", 30, 30},
    PictureSize{"images/buttons/freemode.png", 189, 62},
    PictureSize{"images/buttons/genericbutton.png", 55, 55},
    PictureSize{"images/buttons/genericfreebutton.png", 115, 40},
    PictureSize{"images/buttons/help.png", 35, 35},
    PictureSize{"images/buttons/helpbackground.png", 350, 158},
    PictureSize{"images/buttons/lock3.png", 30, 30},
    PictureSize{"images/buttons/menu.png", 50, 50},
    PictureSize{"images/buttons/oopsbackground.png", 350, 158},
    PictureSize{"images/buttons/pausedbackground.png", 250, 113},
    PictureSize{"images/buttons/play.png", 69, 69},
    PictureSize{"images/buttons/rateme.png", 85, 28},
    PictureSize{"images/buttons/scores.png", 69, 69},
    PictureSize{"images/buttons/settingsbutton.png", 69, 69},
    PictureSize{"images/buttons/star.png", 20, 20},
    PictureSize{"images/buttons/stargray.png", 20, 20},
    PictureSize{"images/buttons/store.png", 69, 69},
    PictureSize{"images/buttons/storebackground.png", 290, 317},
    PictureSize{"images/buttons/worldcompetition.png", 189, 62},
    PictureSize{"images/buttons/worldcompetitionbackground.png", 250, 273},
    PictureSize{"media/backgrounds/village/ParallaxStars.png", 1000, 240},
    PictureSize{"media/backgrounds/village/bgfar2.png", 1000, 200},
    PictureSize{"media/backgrounds/village/bgnear3.png", 970, 250},
    PictureSize{"media/play/Gold_coin_icon.png", 40, 40},
    PictureSize{"media/play/block2.png", 70, 44},
    PictureSize{"media/play/explosion/spritesheet.png", 295, 44},
    PictureSize{"media/play/gold_coin/spritesheet.png", 404, 101},
    PictureSize{"media/play/hero/hero.png", 396, 82},
    PictureSize{"media/play/hero/man_double_jump.png", 419, 83},
    PictureSize{"media/play/hero/man_fall.png", 68, 83},
    PictureSize{"media/play/hero/man_jump.png", 419, 83},
    PictureSize{"media/play/life.png", 40, 40},
    PictureSize{"media/play/magnet.png", 40, 40},
    PictureSize{"media/play/platform.png", 32, 32},
    PictureSize{"media/play/platform_left.png", 32, 32},
    PictureSize{"media/play/platform_right.png", 32, 32},
    PictureSize{"media/play/run_icon.png", 24, 30},
    PictureSize{"media/play/shield.png", 40, 40},
    PictureSize{"media/play/sky.png", 760, 320},
    PictureSize{"media/play/xmas_gift.png", 40, 40},
    PictureSize{"media/texts/magneton.png", 140, 29},
    PictureSize{"media/texts/shieldon.png", 140, 29},
};

// What the headless game gives a picture it cannot find.
constexpr float kPlaceholderSize = 32;

class TableSizer : public platform::ImageSizer {
public:
    bool naturalSize(const std::string& asset, float& w, float& h) override {
        const auto found = std::find_if(kPictureSizes.begin(), kPictureSizes.end(),
                                        [&](const PictureSize& s) { return s.asset == asset; });
        w = found != kPictureSizes.end() ? static_cast<float>(found->w) : kPlaceholderSize;
        h = found != kPictureSizes.end() ? static_cast<float>(found->h) : kPlaceholderSize;
        return true;
    }
};

// Labels only decide where words are drawn, never where the hero runs: the estimate the headless
// game falls back to without a font is enough.
class EstimatedText : public platform::TextMeasurer {
public:
    void measure(const std::string& text, float size, bool, float& w, float& h) override {
        std::size_t chars = 0;
        for (const unsigned char c : text) {
            chars += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        w = 0.6f * size * static_cast<float>(chars);
        h = 1.2f * size;
    }
};

// Nothing is heard: the run asks what plays only to stop its own loop.
class SilentAudio : public platform::Audio {
public:
    platform::SoundId load(const std::string&) override { return 0; }
    int play(platform::SoundId, int) override { return 0; }
    void stop(int) override {}
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }
    std::vector<Playing> playing() const override { return {}; }
    void update(platform::Millis) override {}

private:
    float volume_ = 1;
};

// A watched run sends nothing; anything else asked of the network never answers.
class NoHttp : public platform::Http {
public:
    void get(const std::string&, std::function<void(const platform::HttpResult&)>) override {}
    void send(platform::HttpRequest, std::function<void(const platform::HttpResult&)>) override {}
    std::size_t pending() const override { return 0; }
};

class NoAds : public platform::Ads {
public:
    void init(const std::string&, const std::string&) override {}
    void show(const std::string&) override {}
};

class NoSystem : public platform::System {
public:
    void openUrl(const std::string&) override {}
    std::string deviceId() override { return {}; }
    void hideStatusBar() override {}
    void setTextInputActive(bool) override {}
};

platform::Backend verifierBackend() {
    platform::Backend b;
    b.images = std::make_unique<TableSizer>();
    b.text = std::make_unique<EstimatedText>();
    b.audio = std::make_unique<SilentAudio>();
    b.http = std::make_unique<NoHttp>();
    b.ads = std::make_unique<NoAds>();
    b.system = std::make_unique<NoSystem>();
    return b;
}

// A data folder no one can make (procfs takes no new names): the game's store reads as empty and
// never writes, so a verification leaves no file behind and reads none of a player's.
constexpr const char* kNoDataDir = "/proc/tolvex-verifier-keeps-no-data";

// A replay ends on the frame after its recorded end at the latest; a few more frames are a guard
// against a replay that stopped being fed without ending.
constexpr std::int64_t kFramesPastEnd = 4;

} // namespace

std::span<const PictureSize> pictureSizes() {
    return kPictureSizes;
}

Verdict verify(std::string_view recordText) {
    Verdict out;
    RecordRead read = readRecord(recordText);
    if (!read.record) {
        out.reason = std::move(read.error);
        return out;
    }
    out.record = std::move(read.record);
    const RunRecord& record = *out.record;
    out.kind = Verdict::Kind::Differed;
    if (record.end.kind == app::RunEndKind::Unfinished) {
        out.reason = "the record stops while its run goes on";
        return out;
    }

    // A whole game of its own: the game keeps its state in its Game and Platform objects, so games
    // on several threads share nothing.
    platform::PlatformSettings settings;
    settings.dataDir = kNoDataDir;
    settings.simulator = true;
    settings.drawn = false;
    platform::Platform p(settings, [](platform::Platform&) { return verifierBackend(); });
    app::Game game(p, app::Config{});
    registry::registerScenes(game);
    game.runJournal = std::make_unique<Recorder>(game, std::filesystem::path());
    game.start();
    game.prefs.holdSaves(true);

    {
        ReplayRun replay(game, *recorderOf(game), record);
        const std::int64_t last = record.end.frame + kFramesPastEnd;
        while (replay.outcome() == ReplayRun::Outcome::Playing && p.clock.frame() <= last) {
            p.tick();
        }
        switch (replay.outcome()) {
        case ReplayRun::Outcome::Matched:
            out.kind = Verdict::Kind::Matched;
            break;
        case ReplayRun::Outcome::Differed:
            out.reason = replay.difference();
            break;
        case ReplayRun::Outcome::Playing:
            out.reason = "the run did not end by its recorded end";
            break;
        }
    }
    return out;
}

} // namespace tolvex::replay
