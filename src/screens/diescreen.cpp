#include "screens/screens.h"

#include "app/catalogue.h"

namespace tolvex::screens {

namespace {

namespace catalogue = app::catalogue;
using platform::Effect;

constexpr float kPanelWidth = 250, kPanelHeight = 113;
constexpr float kButtonSide = 50;
// The two buttons side by side in the middle of the panel's lower half.
constexpr float kButtonsApart = 100;
constexpr float kButtonsBelowCentre = kPanelHeight / 4;

/// The pause overlay: resume the run, or leave it for the menu.
class Diescreen : public app::GameScene {
public:
    using GameScene::GameScene;

    void create(platform::Group& view) override {
        auto& stage = p.stage();
        const float cx = game.g.centerX, cy = game.g.centerY;
        auto panel =
            stage.newImageAt(view, catalogue::buttons.pausedbackground, kPanelWidth, kPanelHeight, cx, cy);
        auto menu = stage.newImageAt(view, catalogue::buttons.menu, kButtonSide, kButtonSide,
                                     cx - kButtonsApart / 2, cy + kButtonsBelowCentre);
        menu->onTap = [this] { goAwayToMenu(); };
        auto resume = stage.newImageAt(view, catalogue::buttons.play, kButtonSide, kButtonSide,
                                       cx + kButtonsApart / 2, cy + kButtonsBelowCentre);
        resume->onTap = [this] { goAway(); };
    }

private:
    // Back to the run, which resumes once the overlay has closed.
    void goAway() { p.scenes().hideOverlay(Effect::FlipFade); }
    // The run is abandoned: no award, and the menu tears it down.
    void goAwayToMenu() { p.scenes().gotoScene("menu", Effect::CrossFade); }
};

} // namespace

std::unique_ptr<platform::Scene> makeDiescreen(app::Game& game) {
    return std::make_unique<Diescreen>(game);
}

} // namespace tolvex::screens
