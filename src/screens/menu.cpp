#include "screens/screens.h"

#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/hero_run.h"
#include "app/music_toggle.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::screens {

namespace {

namespace catalogue = app::catalogue;
using platform::Effect;

// The row of four big buttons: 69 x 69, 100 apart, centred on the screen's centre line.
constexpr float kMenuButtonSide = 69;
constexpr float kMenuButtonGap = 100;
// Just below the centre: the row's top edge sits right under y = 160 (195 - 34.5), which keeps the
// row clear of the hero's head (its frame starts at 270 - 41 = 229).
constexpr float kMenuButtonY = 195;

constexpr float kRateWidth = 85;
constexpr float kRateHeight = 28;

constexpr int kGroundMiddlePieces = 15;

// The line that says the progress cannot be kept: small, centred near the top edge.
constexpr float kNoticeSize = 12;
constexpr float kNoticeY = 14;

// The drift: speed 30, divided per layer; ten ticks a second.
constexpr platform::Millis kDriftPeriod{100};
constexpr float kDriftSpeed = 30;
constexpr auto kNearStep = static_cast<float>(kDriftSpeed / app::kNearLayer.divisor);
// The near layer, once past its limit, takes the place of its twin, which follows it so that the two
// pictures' faded ends lie over each other.
constexpr float kNearLimit = -700;

class Menu : public app::GameScene {
public:
    explicit Menu(app::Game& game) : GameScene(game) {
        // Every time the menu's code is loaded, the rating link is set up afresh.
        game.rateit.setAndroidURL(game.config.storePackageId);
        game.rateit.setPlatformName(game.config.platformName);
    }

    void enter(platform::Group& view) override {
        p.scenes().discardOthers();
        // A menu shown again without having been discarded starts from an empty screen, so it never
        // holds two heroes, two strips or two drift timers.
        stopDrift();
        music_.reset();
        view.clear();
        build(view);
        startDrift();
    }

    void destroy() override { stopDrift(); }

private:
    void build(platform::Group& view) {
        auto& stage = p.stage();

        app::newSky(stage, view);

        auto layers = app::newParallaxLayers(stage, view, {-100, -100, 100, true});
        far2_ = std::move(layers.far2);
        far_ = std::move(layers.far);
        near1_ = std::move(layers.near1);
        // Its twin follows right behind it, so the village never runs out on any screen: when the
        // layer wraps it takes its twin's place and the picture does not change.
        nearTwin_ = app::newNearLayer(stage, view, near1_->x + app::kNearTwinSpacing);
        showTwinWhenDue();

        music_.emplace(game, view);

        const struct {
            const char* image;
            const char* scene;
        } row[] = {
            {catalogue::buttons.play, "selectgame"},
            {catalogue::buttons.scores, "mystats"},
            {catalogue::buttons.store, "shop"},
            {catalogue::buttons.settingsbutton, "initialuserdetails"},
        };
        const float firstX = game.g.centerX - 1.5f * kMenuButtonGap;
        for (int i = 0; i < 4; ++i) {
            auto b = stage.newImageAt(view, row[i].image, kMenuButtonSide, kMenuButtonSide,
                                      firstX + static_cast<float>(i) * kMenuButtonGap, kMenuButtonY);
            const std::string scene = row[i].scene;
            b->onTap = [this, scene] { p.scenes().gotoScene(scene, Effect::Fade); };
        }

        // In the bottom-right corner, standing just above the ground strip so that the strip
        // (drawn later) does not cover its lower edge.
        auto rate =
            stage.newImageAt(view, catalogue::buttons.rateme, kRateWidth, kRateHeight,
                             platform::kContentWidth - kRateWidth / 2 - 4, groundTop() - kRateHeight / 2 - 2);
        rate->onTap = [this] { game.rateit.openURL(p.system()); };

        auto hero = stage.newSprite(view, app::heroRunSequence());
        hero->x = game.g.centerX;
        hero->y = heroY();
        hero->name = "hero";
        hero->play();

        buildGround(view);
        showStorageNotice(view);
    }

    // While the progress cannot be kept, one line says so at the top, over the sky: the menu and
    // the game stay as they are.
    void showStorageNotice(platform::Group& view) {
        if (p.storageNotice.empty()) {
            return;
        }
        auto line = p.stage().newText(view, p.storageNotice, 0, 0, kNoticeSize, false);
        line->name = "storageNotice";
        line->setAnchor(0.5f, 0.5f);
        line->x = game.g.centerX;
        line->y = kNoticeY;
    }

    float heroY() const { return platform::kContentHeight - catalogue::screenElements.heroYInMenu; }
    // The hero's feet: the bottom edge of its frame.
    float groundTop() const { return heroY() + app::heroRunSequence().frameHeight / 2; }

    void buildGround(platform::Group& view) {
        auto& stage = p.stage();
        // The middle pieces carry the hero, the two ends sit one unit lower.
        for (const auto& piece : ground_) {
            piece->removeSelf();
        }
        ground_.clear();
        groundScreen_ = p.screen();
        auto left = stage.newImage(view, catalogue::screenElements.ground_left);
        ground_.push_back(left);
        const float pieceH = left->height();
        const float middleY = groundTop() + pieceH / 2;
        const float endY = middleY + 1;
        const float pieceW = left->width();
        // The strip runs off both edges of the screen: where the screen shows more than the content
        // area, more middle pieces carry it on and its ends lie beyond the screen's edges.
        int before = 0, after = 0;
        if (const auto& screen = p.screen()) {
            before = static_cast<int>(std::ceil((pieceW / 2 - screen->left) / pieceW));
            after = static_cast<int>(std::ceil((screen->right - platform::kContentWidth) / pieceW));
            before = std::max(before, 0);
            after = std::max(after, 0);
        }
        left->x = -static_cast<float>(before) * pieceW;
        left->y = endY;
        // The first middle piece is centred on the left end's right edge, the others follow edge to
        // edge, and the right end is centred on the last one's right edge.
        float x = left->x + left->width() / 2;
        float edge = x;
        for (int i = 0; i < before + kGroundMiddlePieces + after; ++i) {
            auto mid = stage.newImage(view, catalogue::screenElements.ground_center);
            if (i > 0) {
                x += mid->width();
            }
            mid->x = x;
            mid->y = middleY;
            ground_.push_back(mid);
            edge = mid->x + mid->width() / 2;
        }
        auto right = stage.newImage(view, catalogue::screenElements.ground_right);
        right->x = edge;
        right->y = endY;
        ground_.push_back(right);
    }

    // The twin shows once the layer's right end is about to come onto the screen (so the menu's first
    // seconds on a screen with little margin are drawn as they always were).
    void showTwinWhenDue() {
        const auto& screen = p.screen();
        const float screenRight = screen ? screen->right : platform::kContentWidth;
        nearTwin_->visible =
            near1_->x + app::kNearTwinSpacing - app::kNearLayerWidth / 2 - kNearStep <= screenRight;
    }

    void startDrift() {
        drift_ = p.timers.every(kDriftPeriod, [this] { driftTick(); });
    }

    void stopDrift() {
        if (drift_) {
            p.timers.cancel(*drift_);
            drift_.reset();
        }
    }

    void driftTick() {
        // A window resized or a phone turned: the strip and the music button follow the screen.
        if (p.screen() != groundScreen_ && near1_->parent() != nullptr) {
            buildGround(*near1_->parent());
            music_->fitScreen();
        }
        far_->x = app::scrolled(far_->x, kDriftSpeed, app::kFarLayer);
        far2_->x = app::scrolled(far2_->x, kDriftSpeed, app::kFar2Layer);
        near1_->x -= kNearStep;
        if (near1_->x < kNearLimit) {
            near1_->x += app::kNearTwinSpacing;
        }
        nearTwin_->x = near1_->x + app::kNearTwinSpacing;
        if (!nearTwin_->visible) {
            showTwinWhenDue();
        }
    }

    platform::ImagePtr far2_, far_, near1_, nearTwin_;
    // The ground strip's pieces, and the screen they were laid for.
    std::vector<platform::ImagePtr> ground_;
    std::optional<platform::ScreenArea> groundScreen_;
    std::optional<app::MusicToggle> music_;
    std::optional<platform::TimerId> drift_;
};

} // namespace

std::unique_ptr<platform::Scene> makeMenu(app::Game& game) {
    return std::make_unique<Menu>(game);
}

} // namespace tolvex::screens
