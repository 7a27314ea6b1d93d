#include "app/catalogue.h"
#include "support/game_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace tolvex::app {
namespace {

// Pixel size from a PNG file's header; {0, 0} if it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') {
        return {0, 0};
    }
    const auto be = [&](int at) {
        return (std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) |
               (std::uint32_t{h[at + 2]} << 8) | std::uint32_t{h[at + 3]};
    };
    return {be(16), be(20)};
}

std::filesystem::path doubled(const std::string& asset) {
    const auto dot = asset.rfind('.');
    return std::filesystem::path(TOLVEX_SOURCE_RESOURCES) /
           (asset.substr(0, dot) + "@2x" + asset.substr(dot));
}

TEST(CatalogueTest, EveryImageExistsWithItsDoubleResolutionTwin) {
    for (const char* asset : catalogue::kImages) {
        const auto base = pngSize(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / asset);
        ASSERT_GT(base.first, 0u) << asset << " is missing or not a PNG";
        const auto twin = pngSize(doubled(asset));
        EXPECT_EQ(twin.first, 2 * base.first) << doubled(asset);
        EXPECT_EQ(twin.second, 2 * base.second) << doubled(asset);
    }
}

TEST(CatalogueTest, SpriteSheetsHaveTheirFrameGeometry) {
    struct Sheet {
        const char* asset;
        std::uint32_t w, h;
    };
    const Sheet sheets[] = {
        {catalogue::hero.run, 396, 82},
        {catalogue::hero.jump, 419, 83},
        {catalogue::hero.doublejump, 419, 83},
        {catalogue::hero.fall, 68, 83},
        {catalogue::gifts.coin, 404, 101},
        {catalogue::explosions.first, 295, 44},
        {catalogue::screenElements.block, 70, 44},
    };
    for (const auto& s : sheets) {
        const auto size = pngSize(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / s.asset);
        EXPECT_EQ(size, std::make_pair(s.w, s.h)) << s.asset;
    }
    // Three middle pieces must make a platform wider than 100 units, or blocks would have no room.
    const auto end =
        pngSize(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / catalogue::screenElements.ground_left);
    const auto mid =
        pngSize(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / catalogue::screenElements.ground_center);
    const auto right =
        pngSize(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / catalogue::screenElements.ground_right);
    EXPECT_GT(end.first + 3 * mid.first + right.first, 100u);
}

TEST(CatalogueTest, EverySoundDecodes) {
    testing::GameHarness h({.start = false});
    for (const char* asset : catalogue::kSounds) {
        EXPECT_GT(h.p().audio().load(asset), 0) << asset << " does not decode";
    }
}

} // namespace
} // namespace tolvex::app
