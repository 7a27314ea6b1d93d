#include "run/run.h"

#include "app/catalogue.h"
#include "app/hero_run.h"

namespace tolvex::run {

namespace catalogue = app::catalogue;

namespace {

// The hero's sprites, by the states that have one.
std::optional<std::size_t> spriteIndex(HeroState s) {
    switch (s) {
    case HeroState::Run:
        return 0;
    case HeroState::Jump:
        return 1;
    case HeroState::DoubleJump:
        return 2;
    case HeroState::Fall:
        return 3;
    case HeroState::None:
    case HeroState::Dead:
        break;
    }
    return std::nullopt;
}

} // namespace

void RunScene::createHero() {
    auto& stage = p.stage();
    Player& pl = player_;
    pl.view = stage.newGroup(*localGroup_);
    pl.view->name = "player";
    pl.view->glides = true;
    const platform::SpriteSequence sequences[] = {
        app::heroRunSequence(),
        {catalogue::hero.jump, mode_.jumpFrameWidth, 83, 3, platform::Millis{700}, false},
        {catalogue::hero.doublejump, mode_.jumpFrameWidth, 83, 3, platform::Millis{700}, false},
        {catalogue::hero.fall, 68, 83, 1, platform::Millis{400}, true},
    };
    for (std::size_t i = 0; i < pl.sprites.size(); ++i) {
        pl.sprites[i] = stage.newSprite(*pl.view, sequences[i]);
        // The group's origin is the hero's feet.
        pl.sprites[i]->y = static_cast<float>(-kHeroHalfHeight);
        pl.sprites[i]->visible = false;
    }
    pl.lives = kConst.start_lives;
    pl.x = kConst.offset + pl.lives * kConst.lives_offset;
    pl.y = kHeroStartCentreY + kHeroHalfHeight;
    pl.vx = kConst.start_speed;
    pl.vy = 0;
    pl.ax = pl.ay = pl.gx = 0;
    pl.gy = kGravityPerStep;
    pl.moving = 0;
    pl.view->x = static_cast<float>(pl.x);
    pl.view->y = static_cast<float>(pl.y);
    fall_down();
}

platform::Sprite* RunScene::currentSprite() const {
    const auto i = spriteIndex(player_.state);
    return i ? player_.sprites[*i].get() : nullptr;
}

void RunScene::set_player_state(HeroState s) {
    Player& pl = player_;
    if (pl.state == s) {
        return;
    }
    for (auto& sprite : pl.sprites) {
        sprite->pause();
        sprite->setFrame(1);
        sprite->visible = false;
    }
    pl.state = s;
    if (platform::Sprite* sprite = currentSprite()) {
        sprite->visible = true;
        sprite->restart();
    }
}

void RunScene::fall_down() {
    set_player_state(HeroState::Fall);
    sounds_.stopRunLoop();
}

void RunScene::jump(HeroState s) {
    jump_start_time_ = p.clock.now();
    player_.vy = -kConst.jump_speed;
    set_player_state(s);
    touched_ = true;
    sounds_.stopRunLoop();
    game.play_sound(sounds_.ids().jump);
}

void RunScene::event_touch(const platform::TouchEvent& e) {
    // 1 and 2: a paused run and the pause button take no jump touches.
    if (state_ == RunState::Pause || hud_.pauseButtonAt(e.x, e.y)) {
        return;
    }
    Player& pl = player_;
    if (e.phase == platform::TouchPhase::Began) {
        // 3. One jump from the ground, one more in the air.
        if (const auto s = jumpOnTouch(pl.state, pl.double_jump_used)) {
            jump(*s);
            if (*s == HeroState::DoubleJump) {
                pl.double_jump_used = true;
            }
        }
    } else if (e.phase == platform::TouchPhase::Ended) {
        // 4. Letting go ends the hold.
        touched_ = false;
    }
}

} // namespace tolvex::run
