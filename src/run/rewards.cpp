#include "run/run.h"

#include "app/catalogue.h"

namespace tolvex::run {

namespace catalogue = app::catalogue;

namespace {

constexpr float kBannerWidth = 140, kBannerHeight = 29;
constexpr float kBannerX = 40, kBannerY = platform::kContentHeight - 30;
constexpr platform::Millis kBannerTime{3000};
constexpr float kGiftLabelX = 60, kGiftLabelY = 240, kGiftLabelSize = 22;
constexpr platform::Millis kGiftLabelTime{2000};
constexpr platform::Millis kLabelDelay{200};
constexpr float kLabelRise = 200;

} // namespace

CourseEvents RunScene::courseEvents() {
    return {
        .landed =
            [this] {
                set_player_state(HeroState::Run);
                player_.double_jump_used = false;
                sounds_.startRunLoop();
            },
        // The run ends a second later, whatever happens meanwhile.
        .lastLifeLost =
            [this] {
                if (!endTimer_) {
                    endTimer_ = p.timers.after(platform::Millis{1000}, [this] {
                        endTimer_.reset();
                        end_game();
                    });
                }
            },
        .blockHit = [this] { game.play_sound(sounds_.ids().punch); },
        .collected = [this](BonusKind kind) { collect(kind); },
    };
}

void RunScene::collect(BonusKind kind) {
    Player& pl = player_;
    PowerUps& u = powerUps_;
    // The magnet and the shield are picked up alike: on for their whole time, one sound, a banner.
    const auto switchOn = [this](bool& on, std::int64_t& current, std::int64_t initial, const char* banner) {
        on = true;
        current = initial;
        game.play_sound(sounds_.ids().magnet);
        showBanner(banner);
    };
    switch (kind) {
    case BonusKind::Life:
        pl.moving -= 1;
        pl.lives += 1;
        game.play_sound(sounds_.ids().life);
        break;
    case BonusKind::Magnet:
        switchOn(u.magnetOn, u.magnetCurrentTime, u.magnetInitialTime, catalogue::texts.magneton);
        break;
    case BonusKind::Shield:
        switchOn(u.shieldOn, u.shieldCurrentTime, u.shieldInitialTime, catalogue::texts.shieldon);
        break;
    case BonusKind::XmasGift:
        game.*mode_.addmeters += static_cast<double>(giftCurrentValue_);
        game.play_sound(sounds_.ids().gift);
        showGiftLabel();
        break;
    }
}

void RunScene::showBanner(const char* image) {
    // Readable whole: inward from the content area's left edge where the screen has no margin there.
    const float x = platform::wholeAcross(p.screen(), kBannerX, kBannerWidth);
    floatAway(p.stage().newImageAt(*view_, image, kBannerWidth, kBannerHeight, x, kBannerY), kBannerY,
              kBannerTime);
}

void RunScene::showGiftLabel() {
    std::string text(1, '+');
    text.append(std::to_string(giftCurrentValue_));
    auto label = p.stage().newText(*view_, text, 0, 0, kGiftLabelSize, true);
    label->x = kGiftLabelX;
    label->y = kGiftLabelY;
    floatAway(label, kGiftLabelY, kGiftLabelTime);
}

void RunScene::floatAway(const platform::DisplayPtr& label, float fromY, platform::Millis time) {
    // After a moment it rises as it fades out, and goes.
    const std::weak_ptr<platform::DisplayObject> weak = label;
    p.transitions.to(label, {.y = fromY - kLabelRise, .alpha = 0.0f}, time, kLabelDelay, [weak] {
        if (auto l = weak.lock()) {
            l->removeSelf();
        }
    });
}

} // namespace tolvex::run
