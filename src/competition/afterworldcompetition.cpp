#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/interstitial.h"
#include "competition/competition.h"

namespace tolvex::competition {

namespace {

constexpr float kPanelW = 250;
constexpr float kPanelH = 273;
// The result sits just above the panel's centre, the play button under it.
constexpr float kLabelAboveCentre = 15;
constexpr float kPlayBelowCentre = 35;
constexpr float kPlaySide = 50;

/// The end of a competition run: its distance, and the one way on, to the leaderboard that submits it.
class AfterworldcompetitionScene : public app::GameScene {
public:
    using GameScene::GameScene;

    void enter(platform::Group& view) override {
        p.scenes().discardOthers();
        view.clear();
        auto& stage = p.stage();
        const float cx = game.g.centerX, cy = game.g.centerY;
        app::buildVillageBackdrop(game, view, app::BackdropOpacity::Opaque);
        auto panel = stage.newImageAt(view, app::catalogue::buttons.worldcompetitionbackground, kPanelW,
                                      kPanelH, cx, cy);
        auto label = stage.newText(
            view, "Total distance: " + std::to_string(game.g.tempworldcompetitiontotalcoins), 0, 0, 20);
        label->x = cx;
        label->y = cy - kLabelAboveCentre;
        auto play = stage.newImageAt(view, app::catalogue::buttons.play, kPlaySide, kPlaySide, cx,
                                     cy + kPlayBelowCentre);
        play->name = "play";
        play->onTap = [this] { gotoStats(); };
        app::tryShowInterstitial(game, 1);
    }

private:
    void gotoStats() { p.scenes().gotoScene("stats", platform::Effect::Fade); }
};

} // namespace

std::unique_ptr<platform::Scene> makeAfterworldcompetition(app::Game& game) {
    return std::make_unique<AfterworldcompetitionScene>(game);
}

} // namespace tolvex::competition
