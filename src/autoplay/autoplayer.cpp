#include "autoplay/autoplayer.h"

#include "run/motion.h"
#include "run/run.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tolvex::autoplay {

namespace {

using run::HeroState;
using run::kConst;
using run::kHeroHalfHeight;

// How far ahead a plan is played out: three seconds, or to the end of the course made so far.
constexpr int kHorizon = 90;
constexpr double kCourseAhead = platform::kContentWidth + 100;

// When the first touch of a plan comes, how long it is held, and how long after it the second
// (an air jump, or a jump from where the hero has landed) comes.
constexpr std::array<int, 7> kPressAt = {0, 2, 4, 7, 11, 16, 22};
constexpr std::array<int, 3> kHolds = {2, 6, 10};
constexpr std::array<int, 5> kThen = {2, 5, 9, 14, 20};
constexpr std::array<int, 7> kReleaseAt = {0, 1, 2, 4, 6, 9, 12};
constexpr int kSecondHold = 2;

// What the end of a played-out plan is worth. A fall out of the course or the last life lost
// outweighs everything; then lives; then height, since every level below is one more chance.
constexpr double kOut = -1e9, kLaterOut = 1e5;
constexpr double kLifeLost = -2e5, kLifeWon = 2e4, kShieldWon = 5e3, kGiftWon = 200;
constexpr double kPerUnitHigher = 150;
constexpr double kPerPress = -50;

struct Body {
    double x, y, vx, vy, ax, ay, gx, gy;
};

struct Platform {
    double left, right, top;
};

struct Thing {
    run::Point at;
    run::BonusKind kind = run::BonusKind::XmasGift;
    bool gone = false;
};

// The run as the autoplayer sees it after a frame.
struct Look {
    Body body{};
    HeroState state = HeroState::None;
    bool airJumpUsed = false;
    bool touched = false;
    int lives = 0;
    std::int64_t shieldFrames = 0;
    std::int64_t now = 0;
    std::int64_t jumpStart = 0;
    double knownUntil = 0;
    std::vector<Platform> grounds;
    std::vector<Thing> blocks, bonuses;
};

} // namespace

Autoplayer::Autoplayer(platform::Platform& platform) : Autoplayer(platform, Options{}) {}

Autoplayer::Autoplayer(platform::Platform& platform, Options options) : p_(platform), options_(options) {
    listener_ = p_.frameEnds.add([this] { afterFrame(); });
}

Autoplayer::~Autoplayer() {
    p_.frameEnds.remove(listener_);
}

void Autoplayer::touch(platform::TouchPhase phase) {
    const std::int64_t now = p_.clock.frame();
    if (phase == platform::TouchPhase::Began) {
        down_ = true;
        downAt_ = now;
    } else {
        down_ = false;
        upAt_ = now;
    }
    p_.touch(phase, kFingerX, kFingerY);
}

void Autoplayer::afterFrame() {
    auto& scenes = p_.scenes();
    const auto* run = dynamic_cast<const run::RunScene*>(scenes.scene(scenes.current()));
    const bool playing = run != nullptr && !run->ended() && !scenes.overlay() && scenes.currentIsShowing() &&
                         run->state() == run::RunState::Running;
    if (playing) {
        endedAt_ = -1;
        play(*run);
        return;
    }
    const std::int64_t now = p_.clock.frame();
    // A finger lifts when the run it played is over.
    if (down_ && now > downAt_) {
        touch(platform::TouchPhase::Ended);
    }
    if (run != nullptr && !run->ended()) {
        return; // coming in, or paused
    }
    if (endedAt_ < 0) {
        endedAt_ = now;
    }
    if (now - endedAt_ >= options_.framesBetweenRuns && !scenes.isChanging()) {
        scenes.gotoScene(options_.scene, platform::Effect::Fade);
        ++runs_;
        endedAt_ = -1;
    }
}

namespace {

Look look(const run::RunScene& run, std::int64_t now, std::int64_t jumpStart) {
    Look l;
    const run::Player& h = run.hero();
    l.body = {h.x, h.y, h.vx, h.vy, h.ax, h.ay, h.gx, h.gy};
    l.state = h.state;
    l.airJumpUsed = h.double_jump_used.value_or(false);
    l.touched = run.touched();
    l.lives = h.lives;
    const run::PowerUps& u = run.powerUps();
    l.shieldFrames = u.shieldOn ? u.shieldCurrentTime * platform::kFramesPerSecond : 0;
    l.now = now;
    l.jumpStart = jumpStart;
    l.knownUntil = run.viewLeft() + kCourseAhead;
    const double reach = h.x + kConst.maximum_speed * 3;
    for (const auto& g : run.course().grounds()) {
        if (g->right() + run::kLandingReach >= h.x && g->x <= reach) {
            l.grounds.push_back({g->x, g->right(), g->y});
        }
    }
    for (const auto& b : run.course().blocks()) {
        if (!b->used && b->view->x + run::kBlockReach >= h.x) {
            l.blocks.push_back({{b->view->x, b->view->y}});
        }
    }
    for (const auto& b : run.course().bonuses()) {
        if (!b->used && b->view->x + run::kPickupReach >= h.x) {
            l.bonuses.push_back({{b->view->x, b->view->y}, b->type});
        }
    }
    return l;
}

} // namespace

namespace {

// One touch of a plan: this many frames from now, pressed or lifted.
struct Event {
    int at;
    bool began;
};

struct Plan {
    std::array<Event, 4> events{};
    int count = 0;
    void add(int at, bool began) { events[static_cast<std::size_t>(count++)] = {at, began}; }
    bool startsNow() const { return count > 0 && events[0].at == 0; }
};

// Plays a plan out by the run's rules, frame by frame, and says what its end is worth.
double playOut(const Look& l, const Plan& plan) {
    Body b = l.body;
    HeroState state = l.state;
    bool airJumpUsed = l.airJumpUsed;
    bool touched = l.touched;
    int lives = l.lives;
    std::int64_t jumpStart = l.jumpStart;
    std::uint64_t blocksHit = 0, bonusesTaken = 0;
    double worth = kPerPress * plan.count / 2;
    int next = 0;
    int k = 0;
    for (; k < kHorizon && b.x < l.knownUntil; ++k) {
        const std::int64_t frame = l.now + k;
        // The touches of this frame come before its step, as a player's do.
        while (next < plan.count && plan.events[static_cast<std::size_t>(next)].at == k) {
            if (!plan.events[static_cast<std::size_t>(next)].began) {
                touched = false;
            } else if (const auto jump = run::jumpOnTouch(state, airJumpUsed)) {
                airJumpUsed = airJumpUsed || *jump == HeroState::DoubleJump;
                state = *jump;
                b.vy = -kConst.jump_speed;
                touched = true;
                jumpStart = frame;
            }
            ++next;
        }
        // The frame's step.
        const double prevVy = b.vy;
        run::moveOneStep(b, state == HeroState::Jump || state == HeroState::DoubleJump);
        if (b.y > run::kCourseBottom) {
            return kOut + kLaterOut * k + worth;
        }
        run::capSpeed(b);
        for (const Platform& g : l.grounds) {
            if (run::comesDownOnto(g.left, g.right, g.top, b.x, b.y, b.vy)) {
                if (state == HeroState::Fall) {
                    state = HeroState::Run;
                    airJumpUsed = false;
                }
                b.y = g.top;
                b.vy = 0;
            }
        }
        for (std::size_t i = 0; i < l.blocks.size() && i < 64; ++i) {
            if ((blocksHit >> i & 1u) == 0 && run::hitsBlock({b.x, b.y}, l.blocks[i].at)) {
                blocksHit |= std::uint64_t{1} << i;
                b.vx = std::max(b.vx * run::kBlockSlowdown, kConst.minimum_speed);
                if (k >= l.shieldFrames) {
                    --lives;
                    worth += kLifeLost;
                    if (lives < 0) {
                        return kOut + kLaterOut * k + worth;
                    }
                }
            }
        }
        const run::Point centre{b.x, b.y - kHeroHalfHeight};
        for (std::size_t i = 0; i < l.bonuses.size() && i < 64; ++i) {
            if ((bonusesTaken >> i & 1u) == 0 && run::distance(centre, l.bonuses[i].at) < run::kPickupReach) {
                bonusesTaken |= std::uint64_t{1} << i;
                const run::BonusKind kind = l.bonuses[i].kind;
                worth += kind == run::BonusKind::Life     ? kLifeWon
                         : kind == run::BonusKind::Shield ? kShieldWon
                                                          : kGiftWon;
            }
        }
        if (touched &&
            static_cast<double>(l.now + k + 1) * platform::kFrameTime -
                    static_cast<double>(jumpStart) * platform::kFrameTime <
                kConst.max_jump_time &&
            state == HeroState::Jump) {
            b.vy = -kConst.jump_speed;
        }
        if (prevVy <= 0 && b.vy > 0) {
            state = HeroState::Fall;
        }
    }
    // Where the hero will come down: the highest platform under its way on, or out of the course.
    double lands = b.y;
    if (state != HeroState::Run) {
        lands = run::kCourseBottom + 200;
        const double ahead = b.x + b.vx * 0.5;
        for (const Platform& g : l.grounds) {
            if (g.top >= b.y && g.left - run::kLandingReach <= ahead && b.x <= g.right + run::kLandingReach) {
                lands = std::min(lands, g.top);
            }
        }
    }
    return worth - kPerUnitHigher * lands;
}

} // namespace

void Autoplayer::play(const run::RunScene& run) {
    const std::int64_t now = p_.clock.frame();
    const Look l = look(run, now, downAt_);
    // A finger stays down at least a frame, and up at least a frame before it presses again.
    const int earliestPress = now > upAt_ ? 0 : 1;
    const int earliestLift = now > downAt_ ? 0 : 1;

    Plan best;
    double bestWorth = -std::numeric_limits<double>::infinity();
    bool bestNow = false;
    // On a tie a press waits (it is only given when it is worth more than any later one) and a
    // lift comes at once (a finger kept down can press nothing).
    const auto consider = [&](const Plan& plan) {
        const double w = playOut(l, plan);
        const bool tieGoesToThis = down_ ? plan.startsNow() && !bestNow : bestNow && !plan.startsNow();
        if (w > bestWorth || (w == bestWorth && tieGoesToThis)) {
            bestWorth = w;
            best = plan;
            bestNow = plan.startsNow();
        }
    };
    const auto thenPress = [&](Plan plan, int from) {
        consider(plan);
        for (const int gap : kThen) {
            Plan more = plan;
            more.add(from + gap, true);
            more.add(from + gap + kSecondHold, false);
            consider(more);
        }
    };
    if (down_) {
        for (const int r : kReleaseAt) {
            const int lift = std::max(r, earliestLift);
            Plan plan;
            plan.add(lift, false);
            thenPress(plan, lift);
        }
    } else {
        consider(Plan{});
        for (const int at : kPressAt) {
            for (const int hold : kHolds) {
                Plan plan;
                plan.add(std::max(at, earliestPress), true);
                plan.add(std::max(at, earliestPress) + hold, false);
                thenPress(plan, std::max(at, earliestPress) + hold);
            }
        }
    }
    if (best.startsNow()) {
        touch(best.events[0].began ? platform::TouchPhase::Began : platform::TouchPhase::Ended);
    }
}

} // namespace tolvex::autoplay
