#include "screens/screens.h"

#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/interstitial.h"

#include <string>

namespace tolvex::screens {

namespace {

namespace catalogue = app::catalogue;
using platform::Effect;

constexpr float kPanelWidth = 350;
constexpr float kPanelHeight = 158;
constexpr float kIconSide = 35;
constexpr float kCoinsSize = 20;
constexpr float kButtonSide = 35;
constexpr float kButtonGap = 60;
// Under the panel's banner: the coins line a little above the centre, the buttons on the lower part.
constexpr float kCoinsLineBelowCentre = -5;
constexpr float kButtonsBelowCentre = 45;
constexpr float kIconLeftOfCentre = 25;
constexpr float kIconToText = 8;

class Afterplay : public app::GameScene {
public:
    using GameScene::GameScene;

    void enter(platform::Group& view) override {
        p.scenes().discardOthers();
        view.clear();

        auto& stage = p.stage();
        const float cx = game.g.centerX;
        const float cy = game.g.centerY;
        app::buildVillageBackdrop(game, view, app::BackdropOpacity::Opaque);

        auto panel =
            stage.newImageAt(view, catalogue::buttons.oopsbackground, kPanelWidth, kPanelHeight, cx, cy);

        const float lineY = cy + kCoinsLineBelowCentre;
        auto coin = stage.newImageAt(view, catalogue::shopimages.coin, kIconSide, kIconSide,
                                     cx - kIconLeftOfCentre, lineY);
        auto coins = stage.newText(view, std::to_string(game.g.temptotalcoins), 0, 0, kCoinsSize, false);
        coins->setAnchor(0, 0.5f);
        coins->x = coin->x + kIconSide / 2 + kIconToText;
        coins->y = lineY;

        const float buttonsY = cy + kButtonsBelowCentre;
        const struct {
            const char* image;
            void (Afterplay::*handler)();
        } row[] = {
            {catalogue::buttons.menu, &Afterplay::goAwayToMenu},
            {catalogue::buttons.play, &Afterplay::gotoPlay},
            {catalogue::buttons.store, &Afterplay::gotoShop},
        };
        for (int i = 0; i < 3; ++i) {
            auto b = stage.newImageAt(view, row[i].image, kButtonSide, kButtonSide,
                                      cx + static_cast<float>(i - 1) * kButtonGap, buttonsY);
            b->onTap = [this, handler = row[i].handler] { (this->*handler)(); };
        }

        app::tryShowInterstitial(game, 1);
    }

private:
    void goAwayToMenu() { go("menu", Effect::CrossFade); }
    void gotoPlay() { go("play", Effect::Fade); }
    void gotoShop() { go("shop", Effect::Fade); }

    void go(const char* scene, Effect effect) { p.scenes().gotoScene(scene, effect); }
};

} // namespace

std::unique_ptr<platform::Scene> makeAfterplay(app::Game& game) {
    return std::make_unique<Afterplay>(game);
}

} // namespace tolvex::screens
