#include "run/run.h"

#include "app/catalogue.h"

#include <algorithm>

namespace tolvex::run {

namespace catalogue = app::catalogue;

namespace {

constexpr float kBlockWidth = 70;
constexpr float kBlockHeight = 44;
// A spawn point lies 8 above the platform's top; a block's centre 16 above that.
constexpr double kSpawnAbovePlatform = 8;
constexpr double kBlockAboveSpawn = 16;
// Blocks and bonuses keep this far from either end of their platform.
constexpr std::int64_t kSpawnMargin = 50;
constexpr std::int64_t kBlockChanceBelow = 20;
constexpr std::int64_t kBonusChanceBelow = 30;

constexpr double kBlockSlowdown = 2.0 / 3.0;

// A repeating sheet; a free run's block sinks for exactly one cycle, so its six frames show once.
platform::SpriteSequence explosionSequence() {
    return {catalogue::explosions.first, 295.0f / 7.0f, kBlockHeight, 6, 900, true};
}
constexpr float kCoinFrame = 404.0f / 4.0f;
platform::SpriteSequence coinSequence() {
    return {catalogue::gifts.coin, kCoinFrame, kCoinFrame, 4, 1050, true};
}
constexpr float kCoinSide = 40;
constexpr double kCoinAboveSpawn = 50;
constexpr double kMagnetAboveSpawn = 75;
constexpr float kMagnetSide = 30;
constexpr double kShieldAboveSpawn = 50;
constexpr float kShieldSide = 40;

constexpr double kPickupDistance = 35;
constexpr double kMagnetReach = 180;
constexpr double kFadeMs = 500;
constexpr float kFadeAlpha = 0.3f;
constexpr float kFadeRotation = 480;
constexpr double kPullMs = 3000;
constexpr float kPullToX = 10, kPullToY = 10;

constexpr float kBannerWidth = 140, kBannerHeight = 29;
constexpr float kBannerX = 40, kBannerY = platform::kContentHeight - 30;
constexpr double kBannerMs = 3000;
constexpr float kGiftLabelX = 60, kGiftLabelY = 240, kGiftLabelSize = 22;
constexpr double kGiftLabelMs = 2000;
constexpr double kLabelDelayMs = 200;
constexpr float kLabelRise = 200;

} // namespace

BonusKind RunScene::bonusKindForDraw(std::int64_t draw) {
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

void RunScene::placeObjects(const Ground& g) {
    const auto gx = static_cast<std::int64_t>(g.x);
    const auto w = static_cast<std::int64_t>(g.width);
    const double spawnY = g.y - kSpawnAbovePlatform;
    if (p.random.range(1, 100) < kBlockChanceBelow) {
        for (auto n = p.random.range(0, 2); n > 0; --n) {
            const auto x = p.random.range(gx + kSpawnMargin, gx + w - kSpawnMargin);
            add_block({static_cast<double>(x), spawnY});
        }
    }
    if (p.random.range(1, 100) < kBonusChanceBelow) {
        for (auto n = p.random.range(0, 2); n > 0; --n) {
            const auto x = p.random.range(gx + kSpawnMargin, gx + w - kSpawnMargin);
            add_bonus({static_cast<double>(x), spawnY});
        }
    }
}

Block& RunScene::add_block(Point pos) {
    auto& stage = p.stage();
    auto b = std::make_shared<Block>();
    b->view = stage.newGroup(*localGroup_);
    b->view->x = static_cast<float>(pos.x);
    b->view->y = static_cast<float>(pos.y - kBlockAboveSpawn);
    b->myblock = stage.newSprite(*b->view,
                                 {catalogue::screenElements.block, kBlockWidth, kBlockHeight, 1, 1000, true});
    b->myblock->play();
    b->explosion = stage.newSprite(*b->view, explosionSequence());
    b->explosion->visible = false;
    blocks_.push_back(b);
    return *b;
}

Bonus& RunScene::add_bonus(Point pos) {
    return addBonusOfKind(pos, bonusKindForDraw(p.random.range(1, 100)));
}

Bonus& RunScene::addBonusOfKind(Point pos, BonusKind kind) {
    auto& stage = p.stage();
    auto b = std::make_shared<Bonus>();
    b->type = kind;
    const auto x = static_cast<float>(pos.x);
    if (kind == BonusKind::Life || kind == BonusKind::XmasGift) {
        auto coin = stage.newSprite(*localGroup_, coinSequence());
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
        auto img = stage.newImage(*localGroup_, image, x, static_cast<float>(pos.y - above));
        img->setSize(side, side);
        b->view = img;
    }
    bonuses_.push_back(b);
    return *b;
}

void RunScene::dispatch_blocks() {
    Player& pl = player_;
    // Walked by index, so a hit's effects may change the list without invalidating the walk.
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const std::shared_ptr<Block> b = blocks_[i];
        if (b->used || distance(pl.feet(), {b->view->x, b->view->y}) >= kBlockHeight) {
            continue;
        }
        // 1. Slowed, never below the minimum.
        pl.vx = std::max(pl.vx * kBlockSlowdown, kConst.minimum_speed);
        // 2. Sinks to the hero's height and vanishes.
        const std::weak_ptr<Block> weak = b;
        p.transitions.to(b->view, {.y = static_cast<float>(pl.y)}, mode_.sinkMs, 0, [this, weak] {
            if (auto sunk = weak.lock()) {
                remove_block(sunk.get());
            }
        });
        // 3. A block hits once.
        b->used = true;
        // 4. Without a shield it costs a life and blows up.
        if (!powerUps_.shieldOn) {
            --pl.lives;
            b->myblock->pause();
            b->myblock->setFrame(1);
            b->myblock->visible = false;
            b->state = "explosion";
            b->explosion->visible = true;
            b->explosion->restart();
        }
        // 5. The last life lost: the run ends a second later, whatever happens meanwhile.
        if (pl.lives < 0) {
            if (!endTimer_) {
                endTimer_ = p.timers.after(1000, [this] {
                    endTimer_.reset();
                    end_game();
                });
            }
            pl.state = HeroState::Dead;
        }
        pl.moving += 1;
        // 6. The punch.
        game.play_sound(sounds_.punch);
    }
}

void RunScene::del_blocks() {
    const double left = viewLeft();
    std::erase_if(blocks_, [left](const std::shared_ptr<Block>& b) {
        if (b->view->x + kBlockWidth / 2 < left) {
            b->view->removeSelf();
            return true;
        }
        return false;
    });
}

void RunScene::remove_block(const Block* b) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [b](const auto& o) { return o.get() == b; });
    if (it == blocks_.end()) {
        return;
    }
    (*it)->view->removeSelf();
    blocks_.erase(it);
}

void RunScene::dispatch_bonuses() {
    const Point centre = player_.centre();
    for (std::size_t i = 0; i < bonuses_.size(); ++i) {
        const std::shared_ptr<Bonus> b = bonuses_[i];
        const double d = distance(centre, {b->view->x, b->view->y});
        // 1. Collection.
        if (!b->used && d < kPickupDistance) {
            collect(b);
        }
        // 2. Magnet pull: coins only, collected or not.
        if (powerUps_.magnetOn && !b->usemagnet && d < kMagnetReach && b->type == BonusKind::XmasGift) {
            b->usemagnet = true;
            const std::weak_ptr<Bonus> weak = b;
            p.transitions.to(b->view, {.x = kPullToX, .y = kPullToY}, kPullMs, 0, [this, weak] {
                if (auto flown = weak.lock()) {
                    remove_bonus(flown.get());
                }
            });
        }
    }
}

void RunScene::collect(const std::shared_ptr<Bonus>& b) {
    Player& pl = player_;
    switch (b->type) {
    case BonusKind::Life:
        pl.moving -= 1;
        pl.lives += 1;
        game.play_sound(sounds_.life);
        break;
    case BonusKind::Magnet:
        powerUps_.magnetOn = true;
        powerUps_.magnetCurrentTime = powerUps_.magnetInitialTime;
        game.play_sound(sounds_.magnet);
        showBanner(catalogue::texts.magneton);
        break;
    case BonusKind::Shield:
        powerUps_.shieldOn = true;
        powerUps_.shieldCurrentTime = powerUps_.shieldInitialTime;
        game.play_sound(sounds_.magnet);
        showBanner(catalogue::texts.shieldon);
        break;
    case BonusKind::XmasGift:
        game.*mode_.addmeters += static_cast<double>(giftCurrentValue_);
        game.play_sound(sounds_.gift);
        showGiftLabel();
        break;
    }
    const std::weak_ptr<Bonus> weak = b;
    p.transitions.to(b->view, {.alpha = kFadeAlpha, .rotation = kFadeRotation}, kFadeMs, 0, [this, weak] {
        if (auto faded = weak.lock()) {
            remove_bonus(faded.get());
        }
    });
    b->used = true;
}

void RunScene::del_bonuses() {
    const double left = viewLeft();
    std::erase_if(bonuses_, [left](const std::shared_ptr<Bonus>& b) {
        if (b->view->x + b->view->width() * b->view->xScale / 2 < left) {
            b->view->removeSelf();
            return true;
        }
        return false;
    });
}

void RunScene::remove_bonus(const Bonus* b) {
    auto it = std::find_if(bonuses_.begin(), bonuses_.end(), [b](const auto& o) { return o.get() == b; });
    if (it == bonuses_.end()) {
        return;
    }
    (*it)->view->removeSelf();
    bonuses_.erase(it);
}

void RunScene::showBanner(const char* image) {
    auto banner = p.stage().newImageAt(*view_, image, kBannerWidth, kBannerHeight, kBannerX, kBannerY);
    const std::weak_ptr<platform::DisplayObject> weak = banner;
    p.transitions.to(banner, {.y = kBannerY - kLabelRise, .alpha = 0.0f}, kBannerMs, kLabelDelayMs, [weak] {
        if (auto b = weak.lock()) {
            b->removeSelf();
        }
    });
}

void RunScene::showGiftLabel() {
    std::string text(1, '+');
    text.append(std::to_string(giftCurrentValue_));
    auto label = p.stage().newText(*view_, text, 0, 0, kGiftLabelSize, true);
    label->x = kGiftLabelX;
    label->y = kGiftLabelY;
    const std::weak_ptr<platform::DisplayObject> weak = label;
    p.transitions.to(label, {.y = kGiftLabelY - kLabelRise, .alpha = 0.0f}, kGiftLabelMs, kLabelDelayMs,
                     [weak] {
                         if (auto l = weak.lock()) {
                             l->removeSelf();
                         }
                     });
}

} // namespace tolvex::run
