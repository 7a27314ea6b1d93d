#include "shop/shop.h"

#include "app/backdrop.h"
#include "app/catalogue.h"
#include "app/music_toggle.h"
#include "app/saturating.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvex::shop {

namespace {

namespace catalogue = app::catalogue;
using platform::Effect;

constexpr std::int64_t kTopLevel = 6;

constexpr float kPanelWidth = 290;
constexpr float kPanelHeight = 317;

constexpr float kBalanceWidth = 115;
constexpr float kBalanceHeight = 40;
constexpr float kCoinSide = 20;
constexpr float kLabelSize = 10;

constexpr float kRowGap = 60;
constexpr float kIconX = 130;
constexpr float kStarSide = 20;
constexpr float kStarGap = 25;
// The first star's centre, right of the icon.
constexpr float kFirstStarX = 165;
constexpr float kUpgradeSide = 55;
constexpr float kUpgradeX = 335;
constexpr float kLockSide = 30;
constexpr float kLockedAlpha = 0.6f;

// The coin and the price share the upgrade button: coin on its left part, price on its right,
// so that four digits still fit inside the button's border.
constexpr float kSlotCoinOffset = 15;
constexpr float kSlotPriceGap = 2;

class Shop : public app::GameScene {
public:
    using GameScene::GameScene;

    // The menu is built from scratch the next time it is entered.
    void create(platform::Group& /*view*/) override {
        p.scenes().discardOthers();
        p.scenes().unload("menu");
    }

    void enter(platform::Group& view) override {
        purchasing_ = false;
        builtFrame_ = p.clock.frame();
        music_.reset();
        view.clear();
        build(view);
    }

private:
    enum class Track { Magnet, Gift, Shield };

    void build(platform::Group& view) {
        auto& stage = p.stage();
        const float cx = game.g.centerX;
        const float cy = game.g.centerY;

        app::buildVillageBackdrop(game, view, app::BackdropOpacity::Opaque);
        music_.emplace(game, view);

        auto panel =
            stage.newImageAt(view, catalogue::buttons.storebackground, kPanelWidth, kPanelHeight, cx, cy);

        game.loadPrefs();
        giftCurrentValue = game.g.giftValue;
        shieldCurrentValue = game.g.shieldValue;
        magnetCurrentValue = game.g.myMagnet->getMagnetValue();

        buildBalance(view);

        const float magnetY = cy - (catalogue::shopInterface.magnetImageYDimention + 20);
        buildRow(view, Track::Magnet, magnetY);
        buildRow(view, Track::Gift, magnetY + kRowGap);
        buildRow(view, Track::Shield, magnetY + 2 * kRowGap);

        const float side = catalogue::buttons.soundButtonDimention;
        auto menu = stage.newImageAt(view, catalogue::buttons.menu, side, side, side / 2 + 10,
                                     platform::kContentHeight - side / 2 - 10);
        menu->onTap = [this] { gotoMenu(); };
    }

    void buildBalance(platform::Group& view) {
        auto& stage = p.stage();
        auto box = stage.newImageRect(view, catalogue::buttons.menu_play2, kBalanceWidth, kBalanceHeight);
        box->setTopLeft(0, 0);
        box->y = catalogue::shopInterface.coinsImageYDimention;
        auto coin = stage.newImageAt(view, catalogue::shopimages.coin, kCoinSide, kCoinSide, box->left() + 22,
                                     box->y);
        auto balance = stage.newText(view, std::to_string(game.g.totalcoins), 0, 0, kLabelSize, true);
        balance->setAnchor(0, 0.5f);
        balance->x = coin->x + kCoinSide / 2 + 6;
        balance->y = box->y;
        balance->name = "totalcoins";
    }

    struct TrackInfo {
        const char* icon;
        float iconSide;
        std::int64_t level;
        const app::Costs& costs;
    };

    TrackInfo info(Track track) const {
        const auto& g = game.g;
        switch (track) {
        case Track::Magnet:
            return {catalogue::shopimages.magnet, 30, magnetCurrentValue, g.magnetCosts};
        case Track::Gift:
            return {catalogue::shopimages.gift, 32, giftCurrentValue, g.giftCosts};
        case Track::Shield:
            break;
        }
        return {catalogue::shopimages.shield, 30, shieldCurrentValue, g.shieldCosts};
    }

    // The price of the next level: entry L + 1 of the track's table (1-based), none at the top
    // level. Stored levels are taken as they are: level 0 is priced by entry 1, and a level below
    // that, which has no entry, by entry 1 as well.
    static std::optional<std::int64_t> nextPrice(std::int64_t level, const app::Costs& costs) {
        if (level >= kTopLevel) {
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(std::max<std::int64_t>(level, 0));
        return costs[index];
    }

    void buildRow(platform::Group& view, Track track, float y) {
        auto& stage = p.stage();
        const TrackInfo t = info(track);

        auto icon = stage.newImageAt(view, t.icon, t.iconSide, t.iconSide, kIconX, y);

        for (int i = 0; i < kTopLevel; ++i) {
            auto star = stage.newImageAt(view, catalogue::kStarGray, kStarSide, kStarSide,
                                         kFirstStarX + static_cast<float>(i) * kStarGap, y);
        }
        const auto gold = std::clamp<std::int64_t>(t.level, 0, kTopLevel);
        for (std::int64_t i = 0; i < gold; ++i) {
            auto star = stage.newImageAt(view, catalogue::kStarGold, kStarSide, kStarSide,
                                         kFirstStarX + static_cast<float>(i) * kStarGap, y);
        }

        const auto price = nextPrice(t.level, t.costs);
        if (!price) {
            return;
        }
        const bool enabled = game.g.totalcoins >= *price;
        auto button =
            stage.newImageAt(view, catalogue::buttons.menu_play, kUpgradeSide, kUpgradeSide, kUpgradeX, y);
        if (enabled) {
            switch (track) {
            case Track::Magnet:
                button->onTap = [this] { gotoUpgradeMagnet(); };
                break;
            case Track::Gift:
                button->onTap = [this] { gotoUpgradeGift(); };
                break;
            case Track::Shield:
                button->onTap = [this] { gotoUpgradeShield(); };
                break;
            }
        }
        auto coin = stage.newImageAt(view, catalogue::shopimages.coin, kCoinSide, kCoinSide,
                                     button->x - kSlotCoinOffset, y);
        auto label = stage.newText(view, std::to_string(*price), 0, 0, kLabelSize, true);
        label->setAnchor(0, 0.5f);
        label->x = coin->x + kCoinSide / 2 + kSlotPriceGap;
        label->y = y;
        if (!enabled) {
            coin->alpha = kLockedAlpha;
            label->alpha = kLockedAlpha;
            auto lock = stage.newImageAt(view, catalogue::buttons.lock, kLockSide, kLockSide, button->x, y);
        }
    }

    // A tap counts once the shop is on screen: not in the frame it was built in (the rest of a
    // double tap that bought the level before), and not after a purchase of this visit.
    bool acceptsTaps() const { return !purchasing_ && p.clock.frame() > builtFrame_; }

    void gotoUpgradeMagnet() {
        purchase(magnetCurrentValue, game.g.magnetCosts,
                 [this](std::int64_t next) { game.g.myMagnet->setMagnetValue(next); });
    }
    void gotoUpgradeGift() {
        purchase(giftCurrentValue, game.g.giftCosts, [this](std::int64_t next) { game.g.giftValue = next; });
    }
    void gotoUpgradeShield() {
        purchase(shieldCurrentValue, game.g.shieldCosts,
                 [this](std::int64_t next) { game.g.shieldValue = next; });
    }

    // One tap buys one level; from then until the rebuilt shop is shown, no tap here counts.
    template <class SetLevel> void purchase(std::int64_t level, const app::Costs& costs, SetLevel setLevel) {
        if (!acceptsTaps()) {
            return;
        }
        const auto price = nextPrice(level, costs);
        if (!price || game.g.totalcoins < *price) {
            return;
        }
        purchasing_ = true;
        if (music_) {
            music_->ignoreTaps();
        }
        game.g.totalcoins -= *price;
        setLevel(app::saturatingAdd(level, 1));
        game.savePrefs();
        game.loadPrefs();
        p.scenes().gotoScene("aftershop", Effect::None);
    }

    void gotoMenu() {
        if (!acceptsTaps()) {
            return;
        }
        p.scenes().gotoScene("menu", Effect::Fade);
    }

    std::int64_t magnetCurrentValue = 1;
    std::int64_t giftCurrentValue = 1;
    std::int64_t shieldCurrentValue = 1;
    bool purchasing_ = false;
    std::int64_t builtFrame_ = 0;
    std::optional<app::MusicToggle> music_;
};

// Takes the shop away and shows it again at once, built from the new balance and levels.
class Aftershop : public app::GameScene {
public:
    using GameScene::GameScene;

    void enter(platform::Group& /*view*/) override {
        p.scenes().discardOthers();
        p.scenes().gotoScene("shop", Effect::None);
    }
};

} // namespace

std::unique_ptr<platform::Scene> makeShop(app::Game& game) {
    return std::make_unique<Shop>(game);
}

std::unique_ptr<platform::Scene> makeAftershop(app::Game& game) {
    return std::make_unique<Aftershop>(game);
}

} // namespace tolvex::shop
