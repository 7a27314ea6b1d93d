#include "run/run.h"

#include "app/catalogue.h"

namespace tolvex::run {

namespace catalogue = app::catalogue;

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
        labels_.showBanner(banner);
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
        labels_.showGiftLabel(giftCurrentValue_);
        break;
    }
}

} // namespace tolvex::run
