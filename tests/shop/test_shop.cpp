#include "app/catalogue.h"
#include "screens/screen_checks.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <array>

namespace tolvex::shop {
namespace {

namespace catalogue = app::catalogue;
using testing::GameHarness;
using testing::kSettleFrames;
using testing::observedEffect;
using testing::onRow;

constexpr std::array<float, 3> kRowY = {120, 180, 240}; // magnet, gift, shield

struct Saved {
    std::int64_t coins = 0;
    std::int64_t magnet = 1, gift = 1, shield = 1;
};

// Writes the player's progress to the store, then opens the shop from the menu.
void openShop(GameHarness& h, const Saved& s) {
    auto& prefs = h.game().prefs;
    prefs.setInt("totalcoins", s.coins);
    prefs.setInt("magnetvalue", s.magnet);
    prefs.setInt("giftValue", s.gift);
    prefs.setInt("shieldValue", s.shield);
    ASSERT_TRUE(prefs.save());
    h.frames(2);
    h.tapOn(catalogue::buttons.store);
    h.frames(kSettleFrames);
    ASSERT_EQ(h.scene(), "shop");
}

enum class Slot { None, Enabled, Locked };

struct RowView {
    std::size_t gold = 0, gray = 0;
    Slot slot = Slot::None;
    std::string price;
    float priceAlpha = 1, coinAlpha = 1;
};

RowView readRow(GameHarness& h, float y) {
    RowView r;
    r.gold = onRow(h, catalogue::kStarGold, y).size();
    r.gray = onRow(h, catalogue::kStarGray, y).size();
    const auto button = onRow(h, catalogue::buttons.menu_play, y);
    EXPECT_LE(button.size(), 1u);
    if (button.empty()) {
        EXPECT_TRUE(onRow(h, catalogue::buttons.lock, y).empty()) << "no lock without a slot";
        EXPECT_TRUE(onRow(h, catalogue::shopimages.coin, y).empty()) << "no price without a slot";
        return r;
    }
    EXPECT_EQ(button[0]["w"], 55);
    const bool locked = !onRow(h, catalogue::buttons.lock, y).empty();
    EXPECT_EQ(button[0]["tap"].get<bool>(), !locked) << "only an enabled button takes taps";
    r.slot = locked ? Slot::Locked : Slot::Enabled;
    const auto dump = h.dump();
    for (const auto& o : dump["display"]) {
        if (o["kind"] == "text" && std::abs(o["y"].get<float>() - y) < 0.5f) {
            r.price = o["text"];
            r.priceAlpha = o["alpha"];
            EXPECT_TRUE(o["bold"].get<bool>());
            EXPECT_EQ(o["size"], 10);
        }
    }
    const auto coin = onRow(h, catalogue::shopimages.coin, y);
    EXPECT_EQ(coin.size(), 1u);
    if (!coin.empty()) {
        r.coinAlpha = coin[0]["alpha"];
    }
    return r;
}

std::string balanceShown(GameHarness& h) {
    const auto dump = h.dump();
    for (const auto& o : dump["display"]) {
        if (o["kind"] == "text" && o["y"] == 30) {
            return o["text"];
        }
    }
    return "(none)";
}

TEST(ShopTest, ANewPlayerSeesOneStarAndLockedUpgradesAt200) {
    GameHarness h;
    h.frames(2);
    h.tapOn(catalogue::buttons.store);
    h.frames(kSettleFrames);
    EXPECT_EQ(balanceShown(h), "0");
    for (const float y : kRowY) {
        SCOPED_TRACE(y);
        const RowView r = readRow(h, y);
        EXPECT_EQ(r.gold, 1u);
        EXPECT_EQ(r.gray, 6u);
        EXPECT_EQ(r.slot, Slot::Locked);
        EXPECT_EQ(r.price, "200");
        EXPECT_FLOAT_EQ(r.priceAlpha, 0.6f);
        EXPECT_FLOAT_EQ(r.coinAlpha, 0.6f);
    }
    EXPECT_TRUE(h.find("100").empty()) << "the first entry of the cost table is never shown";
    EXPECT_FALSE(h.p().scenes().isLoaded("menu")) << "the menu is let go, to be built afresh";

    // Taps on a locked slot buy nothing.
    h.tap(335, kRowY[0]);
    h.tap(335, kRowY[0]);
    h.frames(2);
    EXPECT_EQ(h.g().totalcoins, 0);
    EXPECT_EQ(h.g().myMagnet->getMagnetValue(), 1);
}

TEST(ShopTest, SlotFollowsTheBalanceAndTheLevel) {
    struct Case {
        std::int64_t coins, level;
        Slot slot;
        const char* price;
    };
    const Case cases[] = {
        {199, 1, Slot::Locked, "200"},
        {200, 1, Slot::Enabled, "200"},
        {201, 1, Slot::Enabled, "200"},
        {799, 3, Slot::Locked, "800"},
        {1600, 4, Slot::Enabled, "1600"},
        {3199, 5, Slot::Locked, "3200"},
        {3200, 5, Slot::Enabled, "3200"},
        {0, 6, Slot::None, ""},
        {99999, 6, Slot::None, ""},
        // A stored level is taken as it is: level 0 shows no gold star and is priced by entry 1.
        {100, 0, Slot::Enabled, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.coins) + " coins, level " + std::to_string(c.level));
        // The same level on every track: each row is judged against the same balance.
        GameHarness h;
        openShop(h, {.coins = c.coins, .magnet = c.level, .gift = c.level, .shield = c.level});
        EXPECT_EQ(balanceShown(h), std::to_string(c.coins));
        for (const float y : kRowY) {
            const RowView r = readRow(h, y);
            EXPECT_EQ(r.gold, static_cast<std::size_t>(c.level));
            EXPECT_EQ(r.gray, 6u);
            EXPECT_EQ(r.slot, c.slot);
            EXPECT_EQ(r.price, c.price);
            if (c.slot == Slot::Enabled) {
                EXPECT_FLOAT_EQ(r.priceAlpha, 1);
            }
        }
    }
}

TEST(ShopTest, APurchaseBuysOneLevelAndRebuildsTheShop) {
    struct Case {
        int row;
        Saved before;
        std::int64_t coinsAfter;
        std::int64_t levelAfter;
        Slot slotAfter;
        const char* priceAfter;
    };
    const Case cases[] = {
        {0, {.coins = 250}, 50, 2, Slot::Locked, "400"},
        {1, {.coins = 650}, 450, 2, Slot::Enabled, "400"},
        {2, {.coins = 3300, .shield = 5}, 100, 6, Slot::None, ""},
        {0, {.coins = 3200, .magnet = 5}, 0, 6, Slot::None, ""},
        {0, {.coins = 100, .magnet = 0}, 0, 1, Slot::Locked, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        GameHarness h;
        openShop(h, c.before);
        const auto* before = h.p().scenes().scene("shop");
        h.tap(335, kRowY[static_cast<std::size_t>(c.row)]);
        EXPECT_EQ(h.scene(), "shop") << "through aftershop and back at once";
        EXPECT_EQ(observedEffect(h), "none");
        EXPECT_NE(h.p().scenes().scene("shop"), before) << "the shop is built anew";
        EXPECT_FALSE(h.p().scenes().isLoaded("aftershop"));

        const std::int64_t levels[] = {h.g().myMagnet->getMagnetValue(), h.g().giftValue, h.g().shieldValue};
        const std::int64_t levelsBefore[] = {c.before.magnet, c.before.gift, c.before.shield};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(levels[i], i == c.row ? c.levelAfter : levelsBefore[i]) << "track " << i;
        }
        EXPECT_EQ(h.g().totalcoins, c.coinsAfter);
        const auto saved = h.dump()["store"];
        EXPECT_EQ(saved["totalcoins"], c.coinsAfter) << "stored at once";

        EXPECT_EQ(balanceShown(h), std::to_string(c.coinsAfter));
        const RowView r = readRow(h, kRowY[static_cast<std::size_t>(c.row)]);
        EXPECT_EQ(r.gold, static_cast<std::size_t>(c.levelAfter));
        EXPECT_EQ(r.slot, c.slotAfter);
        EXPECT_EQ(r.price, c.priceAfter);
        // The other rows are judged against the new balance.
        for (int i = 0; i < 3; ++i) {
            if (i != c.row) {
                const RowView other = readRow(h, kRowY[static_cast<std::size_t>(i)]);
                EXPECT_EQ(other.slot, c.coinsAfter >= 200 ? Slot::Enabled : Slot::Locked);
            }
        }
    }
}

TEST(ShopTest, RepeatedTapsInOneFrameBuyOneLevel) {
    for (const int taps : {2, 3}) {
        SCOPED_TRACE(taps);
        GameHarness h;
        openShop(h, {.coins = 10000});
        for (int i = 0; i < taps; ++i) {
            h.tap(335, kRowY[0]);
            h.tap(25, 295); // the menu button
        }
        h.frames(2);
        EXPECT_EQ(h.scene(), "shop");
        EXPECT_EQ(h.g().myMagnet->getMagnetValue(), 2);
        EXPECT_EQ(h.g().totalcoins, 9800);

        // Once the rebuilt shop is on screen, the next tap is the next purchase, however quick.
        h.tap(335, kRowY[0]);
        EXPECT_EQ(h.g().myMagnet->getMagnetValue(), 3);
        EXPECT_EQ(h.g().totalcoins, 9400);
    }
}

TEST(ShopTest, TheShopSellsOnceBuiltEvenWhileItFadesIn) {
    GameHarness h;
    auto& prefs = h.game().prefs;
    prefs.setInt("totalcoins", 1000);
    prefs.save();
    h.frames(2);
    h.tapOn(catalogue::buttons.store);
    h.tap(335, kRowY[1]); // in the frame the shop was built in: still the tap that opened it
    EXPECT_EQ(h.g().giftValue, 1);
    h.frames(testing::kFadingInFrames);
    ASSERT_TRUE(h.p().scenes().isChanging()) << "the shop still fades in";
    h.tap(335, kRowY[1]);
    h.frames(1);
    EXPECT_EQ(h.g().giftValue, 2);
    EXPECT_EQ(h.g().totalcoins, 800);
    EXPECT_EQ(h.scene(), "shop") << "rebuilt through the relay";
}

TEST(ShopTest, MenuButtonFadesBackToTheMenu) {
    GameHarness h;
    openShop(h, {});
    const auto menu = h.find(catalogue::buttons.menu);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0]["w"], 30);
    EXPECT_LT(menu[0]["x"].get<float>(), 60);
    EXPECT_GT(menu[0]["y"].get<float>(), 260);
    h.tapOn(catalogue::buttons.menu);
    EXPECT_EQ(h.scene(), "menu");
    EXPECT_EQ(observedEffect(h), "fade");
}

TEST(ShopTest, LevelsAndBalanceSurviveARestart) {
    testing::TempDir dir;
    {
        GameHarness h(testing::inDataDir(dir.path()));
        openShop(h, {.coins = 700});
        h.tap(335, kRowY[0]); // magnet 2, 500 left
        h.frames(2);
        h.tap(335, kRowY[2]); // shield 2, 300 left
        h.frames(2);
    }
    GameHarness again(testing::inDataDir(dir.path()));
    EXPECT_EQ(again.g().totalcoins, 300);
    EXPECT_EQ(again.g().myMagnet->getMagnetValue(), 2);
    EXPECT_EQ(again.g().giftValue, 1);
    EXPECT_EQ(again.g().shieldValue, 2);
    again.frames(2);
    again.tapOn(catalogue::buttons.store);
    again.frames(kSettleFrames);
    EXPECT_EQ(balanceShown(again), "300");
    EXPECT_EQ(readRow(again, kRowY[0]).gold, 2u);
    EXPECT_EQ(readRow(again, kRowY[2]).gold, 2u);
}

} // namespace
} // namespace tolvex::shop
