#include "run/course.h"

#include "app/catalogue.h"
#include "run/motion.h"

#include <algorithm>
#include <cmath>

namespace tolvex::run {

namespace catalogue = app::catalogue;
using platform::kContentWidth;

namespace {

// Platforms are made this far beyond the right edge of the screen.
constexpr double kLookAhead = 100;
constexpr double kShortestGap = 100;
constexpr double kLongestGapAtStartSpeed = 320;

constexpr float kBlockWidth = 70;
constexpr auto kBlockHeight = static_cast<float>(kBlockReach);
// A spawn point lies 8 above the platform's top; a block's centre 16 above that.
constexpr double kSpawnAbovePlatform = 8;
constexpr double kBlockAboveSpawn = 16;
// Blocks and bonuses keep this far from either end of their platform.
constexpr std::int64_t kSpawnMargin = 50;
constexpr std::int64_t kBlockChanceBelow = 20;
constexpr std::int64_t kBonusChanceBelow = 30;

// A repeating sheet; a free run's block sinks for exactly one cycle, so its six frames show once.
platform::SpriteSequence explosionSequence() {
    return {catalogue::explosions.first, 295.0f / 7.0f, kBlockHeight, 6, platform::Millis{900}, true};
}
constexpr float kCoinFrame = 404.0f / 4.0f;
platform::SpriteSequence coinSequence() {
    return {catalogue::gifts.coin, kCoinFrame, kCoinFrame, 4, platform::Millis{1050}, true};
}
constexpr float kCoinSide = 40;
constexpr double kCoinAboveSpawn = 50;
constexpr double kMagnetAboveSpawn = 75;
constexpr float kMagnetSide = 30;
constexpr double kShieldAboveSpawn = 50;
constexpr float kShieldSide = 40;

constexpr double kMagnetReach = 180;
constexpr platform::Millis kFadeTime{500};
constexpr float kFadeAlpha = 0.3f;
constexpr float kFadeRotation = 480;
constexpr platform::Millis kPullTime{3000};
constexpr float kPullToX = 10, kPullToY = 10;

// Lets go of everything in `list` whose right edge lies left of the view; its picture leaves with
// what still shows of it.
template <typename T, typename HalfWidth>
void del_passed(std::vector<std::shared_ptr<T>>& list, double viewLeft, HalfWidth halfWidth,
                LeavingViews& leaving) {
    std::erase_if(list, [&](const std::shared_ptr<T>& o) {
        const double reach = halfWidth(*o);
        if (o->view->x + reach < viewLeft) {
            leaving.keep(o->view, reach, o);
            return true;
        }
        return false;
    });
}

} // namespace

const char* bonusTypeName(BonusKind k) {
    switch (k) {
    case BonusKind::Life:
        return catalogue::screenElements.life;
    case BonusKind::Magnet:
        return catalogue::screenElements.magnet;
    case BonusKind::Shield:
        return catalogue::screenElements.shield;
    case BonusKind::XmasGift:
        break;
    }
    return catalogue::screenElements.gift1;
}

Course::Course(platform::Platform& platform, platform::Group& world, Draw draw, platform::Millis sinkTime,
               CourseEvents events)
    : p_(platform), world_(world), draw_(std::move(draw)), sinkTime_(sinkTime), events_(std::move(events)) {
    float h = 0;
    auto& sizer = p_.stage().sizer();
    sizer.naturalSize(catalogue::screenElements.ground_left, leftW_, pieceH_);
    sizer.naturalSize(catalogue::screenElements.ground_center, centreW_, h);
    sizer.naturalSize(catalogue::screenElements.ground_right, rightW_, h);
}

GapRange Course::gapRange(double prevEnd, double vx) {
    const double lo = prevEnd + kShortestGap;
    const double hi = std::floor(prevEnd + kLongestGapAtStartSpeed * vx / kConst.start_speed);
    return {static_cast<std::int64_t>(std::ceil(lo)), static_cast<std::int64_t>(hi)};
}

BonusKind Course::bonusKindForDraw(std::int64_t draw) {
    if (draw < 5) {
        return BonusKind::Life;
    }
    if (draw < 30) {
        return BonusKind::Magnet;
    }
    if (draw < 41) {
        return BonusKind::Shield;
    }
    return BonusKind::XmasGift;
}

Ground& Course::add_ground(Point pos, int level) {
    const std::int64_t kind = draw_(1, 100);
    const std::int64_t middle = kind < 30 ? draw_(5, 15) : draw_(3, 7);
    Ground& g = lay_ground(pos, level, static_cast<int>(middle));
    placeObjects(g);
    return g;
}

Ground& Course::lay_ground(Point pos, int level, int middlePieces) {
    auto& stage = p_.stage();
    auto g = std::make_unique<Ground>();
    g->view = stage.newGroup(world_);
    g->view->x = static_cast<float>(pos.x);
    g->view->y = static_cast<float>(pos.y);
    g->x = pos.x;
    g->y = pos.y;
    g->level = level;
    stage.newImageRect(*g->view, catalogue::screenElements.ground_left, leftW_, pieceH_, 0, 0);
    for (int n = 1; n <= middlePieces; ++n) {
        stage.newImageRect(*g->view, catalogue::screenElements.ground_center, centreW_, pieceH_,
                           leftW_ + static_cast<float>(n - 1) * centreW_, 0);
    }
    const float rightLeft = leftW_ + static_cast<float>(middlePieces) * centreW_;
    stage.newImageRect(*g->view, catalogue::screenElements.ground_right, rightW_, pieceH_, rightLeft, 0);
    g->width = rightLeft + rightW_;
    grounds_.push_back(std::move(g));
    return *grounds_.back();
}

Ground* Course::farest_ground(int level) {
    Ground* far = nullptr;
    for (auto& g : grounds_) {
        if (g->level == level && g->x > 0 && (far == nullptr || g->x > far->x)) {
            far = g.get();
        }
    }
    return far;
}

void Course::gen_ground(double viewLeft, double vx) {
    const double horizon = viewLeft + kContentWidth + kLookAhead;
    for (int level = 1; level <= kLevels; ++level) {
        const Ground* far = farest_ground(level);
        if (far != nullptr && far->right() > horizon) {
            continue;
        }
        const double prevEnd = far != nullptr ? far->right() : 0;
        const GapRange gap = gapRange(prevEnd, vx);
        const auto x = static_cast<double>(draw_(gap.lo, gap.hi));
        add_ground({x, levelTop(level)}, level);
    }
    firstStep_ = false;
}

void Course::del_grounds(double viewLeft) {
    std::erase_if(grounds_, [this, viewLeft](const std::unique_ptr<Ground>& g) {
        if (g->right() < viewLeft) {
            leaving_.keep(g->view, g->width);
            return true;
        }
        return false;
    });
}

void Course::letGoOutOfSight(double screenLeft) {
    leaving_.trim(screenLeft);
}

void Course::dispatch_grounds(Player& pl) {
    for (const auto& g : grounds_) {
        // Only coming down onto the top counts: the next step would reach or pass it.
        if (comesDownOnto(g->x, g->right(), g->y, pl.x, pl.y, pl.vy)) {
            if (pl.state == HeroState::Fall && events_.landed) {
                events_.landed();
            }
            pl.y = g->y;
            pl.vy = 0;
        }
    }
}

void Course::placeObjects(const Ground& g) {
    const auto gx = static_cast<std::int64_t>(g.x);
    const auto w = static_cast<std::int64_t>(g.width);
    const double spawnY = g.y - kSpawnAbovePlatform;
    if (draw_(1, 100) < kBlockChanceBelow) {
        // A fair start: the first step's platforms keep their blocks out of the hero's first second.
        const auto from =
            firstStep_ ? std::max(gx + kSpawnMargin, static_cast<std::int64_t>(std::ceil(kFirstBlocksFrom)))
                       : gx + kSpawnMargin;
        const auto to = gx + w - kSpawnMargin;
        for (auto n = draw_(0, 2); n > 0 && from <= to; --n) {
            const auto x = draw_(from, to);
            add_block({static_cast<double>(x), spawnY});
        }
    }
    if (draw_(1, 100) < kBonusChanceBelow) {
        for (auto n = draw_(0, 2); n > 0; --n) {
            const auto x = draw_(gx + kSpawnMargin, gx + w - kSpawnMargin);
            add_bonus({static_cast<double>(x), spawnY});
        }
    }
}

Block& Course::add_block(Point pos) {
    auto& stage = p_.stage();
    auto b = std::make_shared<Block>();
    b->view = stage.newGroup(world_);
    b->view->x = static_cast<float>(pos.x);
    b->view->y = static_cast<float>(pos.y - kBlockAboveSpawn);
    b->myblock = stage.newSprite(*b->view, {catalogue::screenElements.block, kBlockWidth, kBlockHeight, 1,
                                            platform::Millis{1000}, true});
    b->myblock->play();
    b->explosion = stage.newSprite(*b->view, explosionSequence());
    b->explosion->visible = false;
    blocks_.push_back(b);
    return *b;
}

Bonus& Course::add_bonus(Point pos) {
    return add_bonus(pos, bonusKindForDraw(draw_(1, 100)));
}

Bonus& Course::add_bonus(Point pos, BonusKind kind) {
    auto& stage = p_.stage();
    auto b = std::make_shared<Bonus>();
    b->type = kind;
    const auto x = static_cast<float>(pos.x);
    if (kind == BonusKind::Life || kind == BonusKind::XmasGift) {
        auto coin = stage.newSprite(world_, coinSequence());
        coin->xScale = coin->yScale = kCoinSide / kCoinFrame;
        coin->x = x;
        coin->y = static_cast<float>(pos.y - kCoinAboveSpawn);
        coin->play();
        b->view = coin;
    } else {
        // Placed by its top-left corner at its own size, then shown smaller about its own centre.
        const bool magnet = kind == BonusKind::Magnet;
        std::string image = "media/play/";
        image.append(bonusTypeName(kind)).append(".png");
        const double above = magnet ? kMagnetAboveSpawn : kShieldAboveSpawn;
        const float side = magnet ? kMagnetSide : kShieldSide;
        auto img = stage.newImage(world_, image, x, static_cast<float>(pos.y - above));
        img->setSize(side, side);
        b->view = img;
    }
    bonuses_.push_back(b);
    return *b;
}

void Course::dispatch_blocks(Player& pl, bool shielded) {
    // Walked by index, so a hit's effects may change the list without invalidating the walk.
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const std::shared_ptr<Block> b = blocks_[i];
        if (b->used || !hitsBlock(pl.feet(), {b->view->x, b->view->y})) {
            continue;
        }
        // 1. Slowed, never below the minimum.
        pl.vx = std::max(pl.vx * kBlockSlowdown, kConst.minimum_speed);
        // 2. Sinks to the hero's height and vanishes.
        const std::weak_ptr<Block> weak = b;
        p_.transitions.to(b->view, {.y = static_cast<float>(pl.y)}, sinkTime_, platform::Millis{0},
                          [this, weak] {
                              if (auto sunk = weak.lock()) {
                                  remove_object(blocks_, sunk.get());
                              }
                          });
        // 3. A block hits once.
        b->used = true;
        // 4. Without a shield it costs a life and blows up.
        if (!shielded) {
            --pl.lives;
            b->myblock->pause();
            b->myblock->setFrame(1);
            b->myblock->visible = false;
            b->state = "explosion";
            b->explosion->visible = true;
            b->explosion->restart();
        }
        // 5. The last life lost.
        if (pl.lives < 0) {
            if (events_.lastLifeLost) {
                events_.lastLifeLost();
            }
            pl.state = HeroState::Dead;
        }
        pl.moving += 1;
        // 6. The punch.
        if (events_.blockHit) {
            events_.blockHit();
        }
    }
}

void Course::del_blocks(double viewLeft) {
    del_passed(
        blocks_, viewLeft, [](const Block&) { return kBlockWidth / 2; }, leaving_);
}

void Course::dispatch_bonuses(Point centre, const bool& magnetOn) {
    for (std::size_t i = 0; i < bonuses_.size(); ++i) {
        const std::shared_ptr<Bonus> b = bonuses_[i];
        const double d = distance(centre, {b->view->x, b->view->y});
        // 1. Collection.
        if (!b->used && d < kPickupReach) {
            collect(b);
        }
        // 2. Magnet pull: coins only, collected or not.
        if (magnetOn && !b->usemagnet && d < kMagnetReach && b->type == BonusKind::XmasGift) {
            b->usemagnet = true;
            const std::weak_ptr<Bonus> weak = b;
            p_.transitions.to(b->view, {.x = kPullToX, .y = kPullToY}, kPullTime, platform::Millis{0},
                              [this, weak] {
                                  if (auto flown = weak.lock()) {
                                      remove_object(bonuses_, flown.get());
                                  }
                              });
        }
    }
}

void Course::collect(const std::shared_ptr<Bonus>& b) {
    if (events_.collected) {
        events_.collected(b->type);
    }
    const std::weak_ptr<Bonus> weak = b;
    p_.transitions.to(b->view, {.alpha = kFadeAlpha, .rotation = kFadeRotation}, kFadeTime,
                      platform::Millis{0}, [this, weak] {
                          if (auto faded = weak.lock()) {
                              remove_object(bonuses_, faded.get());
                          }
                      });
    b->used = true;
}

void Course::del_bonuses(double viewLeft) {
    del_passed(
        bonuses_, viewLeft, [](const Bonus& b) { return b.view->width() * b.view->xScale / 2; }, leaving_);
}

template <typename T> void Course::remove_object(std::vector<std::shared_ptr<T>>& list, const T* item) {
    // One that has left the course may still be leaving the screen: its sink, fade or flight ends it
    // there too. One already gone stays gone.
    item->view->removeSelf();
    auto it = std::find_if(list.begin(), list.end(), [item](const auto& o) { return o.get() == item; });
    if (it != list.end()) {
        list.erase(it);
    }
}

void Course::clear() {
    for (auto& g : grounds_) {
        g->view->removeSelf();
    }
    grounds_.clear();
    for (auto& b : blocks_) {
        b->view->removeSelf();
    }
    blocks_.clear();
    for (auto& b : bonuses_) {
        b->view->removeSelf();
    }
    bonuses_.clear();
    leaving_.clear();
}

} // namespace tolvex::run
