#include "screens/screens.h"

#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/music_toggle.h"

#include <optional>

namespace tolvex::screens {

namespace {

namespace catalogue = app::catalogue;
using platform::Effect;

constexpr float kModeWidth = 189;
constexpr float kModeHeight = 62;
constexpr float kModeOffsetY = 50;
constexpr float kHelpSide = 35;
constexpr float kHelpGap = 30;

class Selectgame : public app::GameScene {
public:
    using GameScene::GameScene;

    void create(platform::Group& view) override {
        p.scenes().discardOthers();
        app::buildVillageBackdrop(game, view, app::BackdropOpacity::Opaque);
    }

    void enter(platform::Group& view) override {
        p.scenes().discardOthers();
        p.scenes().unload("menu");
        // A competition run may come next: its ticket is asked for while the player chooses.
        if (game.competitionMayCome) {
            game.competitionMayCome();
        }

        // Shown again without a new creation, the buttons are laid anew over the same backdrop.
        music_.reset();
        if (buttons_) {
            buttons_->removeSelf();
        }
        auto& stage = p.stage();
        buttons_ = stage.newGroup(view);
        platform::Group& layer = *buttons_;

        const float side = catalogue::buttons.soundButtonDimention;
        auto back = stage.newImageRect(layer, catalogue::buttons.menu, side, side, 0, 0);
        back->onTap = [this] { go("menu", Effect::None); };

        music_.emplace(game, layer);

        const float cy = game.g.centerY;
        auto freemode = modeButton(layer, catalogue::buttons.freemode, cy - kModeOffsetY);
        freemode->onTap = [this] { go("play", Effect::Fade); };
        helpButton(layer, cy - kModeOffsetY)->onTap = [this] { help("showfreemodeHelp"); };
        auto competition = modeButton(layer, catalogue::buttons.worldcompetition, cy + kModeOffsetY);
        competition->onTap = [this] { worldCompetitionCheck(); };
        helpButton(layer, cy + kModeOffsetY)->onTap = [this] { help("showworldcompetitionHelp"); };
    }

    // Mode selection stays as it was when a help overlay closes.
    void overlayEnded() override {}

private:
    void go(const char* scene, Effect effect) { p.scenes().gotoScene(scene, effect); }

    void help(const char* overlay) { p.scenes().showOverlay(overlay, Effect::Fade); }

    platform::ImagePtr modeButton(platform::Group& view, const char* image, float y) {
        auto b = p.stage().newImageAt(view, image, kModeWidth, kModeHeight, game.g.centerX, y);
        return b;
    }

    platform::ImagePtr helpButton(platform::Group& view, float y) {
        auto b = p.stage().newImageAt(view, catalogue::buttons.help, kHelpSide, kHelpSide,
                                      game.g.centerX + kModeWidth / 2 + kHelpGap, y);
        return b;
    }

    // The name and country saved last count, read at the moment of the tap.
    void worldCompetitionCheck() {
        const std::string name = game.prefs.getString(app::kUsernameKey).value_or("");
        const std::string country = game.prefs.getString(app::kUsercountryKey).value_or("");
        if (name.empty() || country.empty()) {
            go("userDetails", Effect::Fade);
        } else {
            go("worldcompetition", Effect::Fade);
        }
    }

    platform::GroupPtr buttons_;
    std::optional<app::MusicToggle> music_;
};

} // namespace

std::unique_ptr<platform::Scene> makeSelectgame(app::Game& game) {
    return std::make_unique<Selectgame>(game);
}

} // namespace tolvex::screens
