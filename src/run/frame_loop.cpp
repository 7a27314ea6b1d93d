#include "run/run.h"

#include "run/motion.h"

namespace tolvex::run {

void RunScene::main_loop() {
    Player& pl = player_;

    // 1. A paused run stands still.
    if (state_ == RunState::Pause) {
        return;
    }
    // 2. Remember the vertical speed, to see the top of a jump in step 13.
    const double prev_vy = pl.vy;
    // 3 to 6. Move by the velocity (a tenth more forward while rising from a jump), then
    // acceleration and gravity, heavier on the way down the faster the hero runs.
    moveOneStep(pl, pl.state == HeroState::Jump || pl.state == HeroState::DoubleJump);
    // 7. Below the lowest platforms the run is over; the step still goes on.
    if (pl.y > kCourseBottom) {
        end_game();
    }
    // 8. Camera, knock-back.
    placeCamera();
    // 9. Speed cap.
    capSpeed(pl);
    // 10. The animation keeps pace with the speed.
    if (pl.state != HeroState::Dead) {
        if (platform::Sprite* s = currentSprite()) {
            s->timeScale = pl.vx / kConst.start_speed;
        }
    }
    // 11. Terrain, landing, blocks, bonuses. An ended run keeps its emptied collections empty.
    if (!ended_) {
        Course& c = *course_;
        const double left = viewLeft();
        c.del_grounds(left);
        c.gen_ground(left, pl.vx);
        c.dispatch_grounds(pl);
        c.del_blocks(left);
        c.dispatch_blocks(pl, powerUps_.shieldOn);
        c.del_bonuses(left);
        c.dispatch_bonuses(pl.centre(), powerUps_.magnetOn);
        c.letGoOutOfSight(screenLeft());
    }
    // 12. Jump hold.
    if (touched_ && p.clock.now() - jump_start_time_ < kConst.max_jump_time && pl.state == HeroState::Jump) {
        pl.vy = -kConst.jump_speed;
    }
    // 13. The top of a jump, or the end of a platform.
    if (prev_vy <= 0 && pl.vy > 0) {
        fall_down();
    }
    // 14. The hero in front of the world.
    pl.view->x = static_cast<float>(pl.x);
    pl.view->y = static_cast<float>(pl.y);
    pl.view->toFront();
    // 15. HUD.
    hud_.update(pl);
    // 16. Parallax.
    updateBackgrounds(pl.vx / 10);
}

void RunScene::checkMagnetShield() {
    PowerUps& u = powerUps_;
    // Once a second, paused or not: each power-up loses a second and goes off at 0; its icon and
    // seconds show while it is on. The magnet first, then the shield.
    const auto tick = [](std::int64_t& current, bool& on) {
        current -= 1;
        if (current < 1) {
            on = false;
        }
    };
    tick(u.magnetCurrentTime, u.magnetOn);
    hud_.showPowerUp(RunHud::PowerUpRow::Magnet, u.magnetOn, u.magnetCurrentTime);
    tick(u.shieldCurrentTime, u.shieldOn);
    hud_.showPowerUp(RunHud::PowerUpRow::Shield, u.shieldOn, u.shieldCurrentTime);
}

} // namespace tolvex::run
