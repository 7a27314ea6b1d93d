#include "platform/headless/headless.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"
#include "support/game_harness.h"
#include "support/log_lines.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

using sdl::Letterbox;

constexpr Color kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0},
    kCyan{0, 255, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0}, kMagenta{255, 0, 255};

std::string show(Color c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool near(Color a, Color b, int tolerance = 24) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

enum class Channels { Rgb, Rgba };

// A PNG painted pixel by pixel: with an alpha channel (everywhere `alpha`, else 255), or without one.
void writePng(const std::filesystem::path& file, int w, int h,
              const std::function<Color(int x, int y)>& paint, Channels channels = Channels::Rgba,
              const std::function<std::uint8_t(int x, int y)>& alpha = {}) {
    std::filesystem::create_directories(file.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            const Color c = paint(x, y);
            const Uint32 a = alpha ? alpha(x, y) : 0xFFu;
            row[x] = (a << 24) | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
        }
    }
    if (channels == Channels::Rgb) {
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
        SDL_FreeSurface(s);
        s = rgb;
        ASSERT_NE(s, nullptr);
    }
    ASSERT_EQ(IMG_SavePNG(s, file.string().c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

void writeSolidPng(const std::filesystem::path& file, int w, int h, Color c) {
    writePng(file, w, h, [c](int, int) { return c; });
}

// A software renderer drawing into a surface of one screen size, to compare what the renderer drew
// with the same copies made again as plain SDL calls.
class SoftwareScreen {
public:
    explicit SoftwareScreen(headless::ScreenSize screen)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, screen.w, screen.h, 32, SDL_PIXELFORMAT_ARGB8888)),
          target_(surface_ != nullptr ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {}
    ~SoftwareScreen() {
        if (target_ != nullptr) {
            SDL_DestroyRenderer(target_);
        }
        SDL_FreeSurface(surface_);
    }
    SoftwareScreen(const SoftwareScreen&) = delete;
    SoftwareScreen& operator=(const SoftwareScreen&) = delete;

    SDL_Renderer* target() const { return target_; }
    std::vector<Uint32> pixels() const {
        SDL_RenderFlush(target_);
        const auto* p = static_cast<const Uint32*>(surface_->pixels);
        return {p, p + surface_->h * surface_->pitch / 4};
    }
    // How many pixels of `drawn` the recorded copies, made again on a cleared screen, draw otherwise.
    std::size_t differingFromCopies(const std::vector<Uint32>& drawn,
                                    const std::vector<sdl::DrawnCopy>& copies, bool allBlended) {
        SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
        SDL_RenderClear(target_);
        sdl::replayCopies(target_, copies, allBlended);
        const std::vector<Uint32> again = pixels();
        std::size_t differing = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            differing += drawn[i] != again[i] ? 1 : 0;
        }
        return differing;
    }

private:
    SDL_Surface* surface_;
    SDL_Renderer* target_;
};

// A picture read back, sampled in content units or pixels.
class Picture {
public:
    explicit Picture(SDL_Surface* s) : s_(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0)) {}
    explicit Picture(const std::filesystem::path& png) {
        if (SDL_Surface* raw = IMG_Load(png.string().c_str())) {
            s_ = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(raw);
        }
    }
    ~Picture() {
        if (s_ != nullptr) {
            SDL_FreeSurface(s_);
        }
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return s_ != nullptr; }
    int width() const { return s_->w; }
    int height() const { return s_->h; }
    Color pixel(int x, int y) const {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s_->pixels) + y * s_->pitch);
        const Uint32 v = row[x];
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v)};
    }
    // Colour at a content point of a screenshot taken at `scale`.
    Color at(float cx, float cy, int scale) const {
        return pixel(static_cast<int>(cx * static_cast<float>(scale)),
                     static_cast<int>(cy * static_cast<float>(scale)));
    }

private:
    SDL_Surface* s_ = nullptr;
};

/// A headless platform over a resources folder the test paints itself.
class RenderTest : public ::testing::Test {
protected:
    RenderTest() {
        const auto& r = resources_.path();
        writePng(r / "images/halves.png", 20, 20, [](int x, int) { return x < 10 ? kGreen : kBlue; });
        writePng(r / "images/tall.png", 10, 40, [](int, int y) { return y < 20 ? kRed : kBlue; });
        writeSolidPng(r / "images/pick.png", 10, 10, kRed);
        writeSolidPng(r / "images/pick@2x.png", 20, 20, kGreen);
        writeSolidPng(r / "images/wide.png", 600, 320, kRed);
        // Three 10x10 frames side by side; its @2x sheet has other colours so the choice shows.
        const Color frames[3] = {kRed, kGreen, kBlue};
        const Color frames2x[3] = {kYellow, kCyan, kWhite};
        writePng(r / "images/sheet.png", 30, 10, [&](int x, int) { return frames[x / 10]; });
        writePng(r / "images/sheet@2x.png", 60, 20, [&](int x, int) { return frames2x[x / 20]; });
    }

    Platform& p() {
        if (!platform_) {
            PlatformSettings s;
            s.resourceDir = resources_.path();
            s.dataDir = data_.path();
            platform_ = std::make_unique<Platform>(
                s, [this](Platform& pl) { return headless::makeBackend(pl, records_); });
        }
        return *platform_;
    }
    Stage& stage() { return p().stage(); }

    std::unique_ptr<Picture> shot(int scale) { return shot(headless::ScreenSize::ofScale(scale)); }
    std::unique_ptr<Picture> shot(headless::ScreenSize screen) {
        const auto file = data_.path() / ("shot-" + std::to_string(shots_++) + ".png");
        EXPECT_TRUE(headless::writeScreenshot(p(), file, screen));
        auto pic = std::make_unique<Picture>(file);
        EXPECT_TRUE(pic->ok());
        if (pic->ok()) {
            EXPECT_EQ(pic->width(), screen.w);
            EXPECT_EQ(pic->height(), screen.h);
        }
        return pic;
    }

    std::size_t logLinesWith(const std::string& needle) { return testing::linesWith(p().log, needle); }

    testing::TempDir resources_;
    testing::TempDir data_;
    headless::Records records_;
    std::unique_ptr<Platform> platform_;
    int shots_ = 0;
};

TEST(Letterbox, FitsTheContentUniformlyAndCentresIt) {
    struct Case {
        int w, h;
        Letterbox expected;
    };
    const Case cases[] = {
        {480, 320, {1, 0, 0}},
        {960, 640, {2, 0, 0}},
        {1000, 640, {2, 20, 0}}, // wider: bars left and right
        {960, 800, {2, 0, 80}},  // taller: bars above and below
        {1024, 768, {1024.0f / 480, 0, (768 - 320 * (1024.0f / 480)) / 2}},
        {1100, 640, {2, 70, 0}},
        {2436, 1125, {1125.0f / 320, (2436 - 480 * (1125.0f / 320)) / 2, 0}},
    };
    for (const Case& c : cases) {
        const Letterbox b = sdl::letterbox(c.w, c.h);
        EXPECT_FLOAT_EQ(b.scale, c.expected.scale) << c.w << "x" << c.h;
        EXPECT_NEAR(b.offsetX, c.expected.offsetX, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(b.offsetY, c.expected.offsetY, 1e-3) << c.w << "x" << c.h;
        // The content corners land on the target's centred rectangle, and back.
        float cx = 0, cy = 0;
        sdl::toContent(b, b.offsetX + 480 * b.scale, b.offsetY + 320 * b.scale, cx, cy);
        EXPECT_NEAR(cx, 480, 1e-3);
        EXPECT_NEAR(cy, 320, 1e-3);
    }
}

TEST(ValidUtf8, ReplacesBrokenSequencesAndKeepsGoodText) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},             // valid two-byte character
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},     // valid three-byte character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // valid four-byte character
        {"Jos\xC3", "Jos" + r},                   // name cut inside a character
        {"ab\xE2\x82", "ab" + r},                 // cut three-byte character
        {"\xE2\x82x", r + "x"},                   // continuation missing, next byte kept
        {"\xFF\xFE", r + r},                      // bytes never valid
        {"\x80x", r + "x"},                       // stray continuation byte
        {"\xC0\xAF", r + r},                      // overlong slash
        {"\xED\xA0\x80", r},                      // surrogate half
        {std::string("a\0b", 3), "ab"},           // NUL would cut the text short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sdl::validUtf8(c.in), c.out);
    }
}

TEST_F(RenderTest, ImageAppearsWhereItIsPlacedAtEveryScale) {
    stage().newImage(stage(), "images/halves.png", 100, 50);
    struct Case {
        float x, y;
        Color expected;
    };
    // Left half green, right half blue, nothing around it.
    const Case cases[] = {
        {105, 60, kGreen}, {115, 60, kBlue}, {95, 60, kBlack}, {110, 75, kBlack}, {125, 60, kBlack}};
    for (int scale : {1, 2, 3}) {
        const auto pic = shot(scale);
        for (const Case& c : cases) {
            EXPECT_TRUE(near(pic->at(c.x, c.y, scale), c.expected))
                << "scale " << scale << " at " << c.x << "," << c.y << ": " << show(pic->at(c.x, c.y, scale));
        }
    }
}

TEST_F(RenderTest, GroupsMoveScaleAndFadeTheirChildren) {
    GroupPtr g = stage().newGroup(stage());
    g->x = 200;
    g->y = 100;
    g->xScale = g->yScale = 2;
    ImagePtr img = stage().newImage(*g, "images/halves.png", 0, 0); // 40x40 on screen from (200, 100)
    const auto pic = shot(1);
    EXPECT_TRUE(near(pic->at(210, 120, 1), kGreen)) << show(pic->at(210, 120, 1));
    EXPECT_TRUE(near(pic->at(230, 120, 1), kBlue)) << show(pic->at(230, 120, 1));
    // A negative scale mirrors the picture in place.
    img->xScale = -1;
    const auto mirrored = shot(1);
    EXPECT_TRUE(near(mirrored->at(210, 120, 1), kBlue)) << show(mirrored->at(210, 120, 1));
    EXPECT_TRUE(near(mirrored->at(230, 120, 1), kGreen)) << show(mirrored->at(230, 120, 1));
    img->xScale = 1;
    g->alpha = 0.5f;
    const auto faded = shot(1);
    EXPECT_TRUE(near(faded->at(230, 120, 1), Color{0, 0, 128}, 8)) << show(faded->at(230, 120, 1));
    g->visible = false;
    EXPECT_TRUE(near(shot(1)->at(230, 120, 1), kBlack));
}

TEST_F(RenderTest, AGroupsBackingFillsTheWholeScreenBehindItsChildrenAndFadesWithIt) {
    GroupPtr screen = stage().newGroup(stage());
    screen->backing = kRed;
    ImagePtr img = stage().newImage(*screen, "images/halves.png", 100, 100);
    img->alpha = 0.5f; // a dimmed layer shows the backing through
    const auto pic = shot(1);
    EXPECT_TRUE(near(pic->at(5, 5, 1), kRed)) << show(pic->at(5, 5, 1));
    EXPECT_TRUE(near(pic->at(475, 315, 1), kRed)) << show(pic->at(475, 315, 1));
    const auto wide = shot(headless::ScreenSize{1100, 640});
    EXPECT_TRUE(near(wide->pixel(1, 1), kRed)) << "margins too: " << show(wide->pixel(1, 1));
    EXPECT_TRUE(near(pic->at(115, 105, 1), Color{128, 0, 128}, 8)) << show(pic->at(115, 105, 1));
    screen->alpha = 0.5f;
    EXPECT_TRUE(near(shot(1)->at(5, 5, 1), Color{128, 0, 0}, 8)) << "it fades with its group";
    screen->visible = false;
    EXPECT_TRUE(near(shot(1)->at(5, 5, 1), kBlack));
}

TEST_F(RenderTest, HighResolutionFileIsChosenFromScaleTwo) {
    ImagePtr img = stage().newImage(stage(), "images/pick.png", 200, 100);
    EXPECT_EQ(img->width(), 10); // the natural size is the ordinary file's
    EXPECT_TRUE(near(shot(1)->at(205, 105, 1), kRed));
    EXPECT_TRUE(near(shot(2)->at(205, 105, 2), kGreen));
    EXPECT_TRUE(near(shot(3)->at(205, 105, 3), kGreen));
}

// The page carries only the sharper file of each pair: the picture keeps its natural size and
// shows at every scale.
TEST_F(RenderTest, APictureWithOnlyItsSharperFileHasHalfItsSizeAndShowsAtEveryScale) {
    writeSolidPng(resources_.path() / "images/sharp@2x.png", 20, 20, kGreen);
    ImagePtr img = stage().newImage(stage(), "images/sharp.png", 200, 100);
    EXPECT_EQ(img->width(), 10);
    EXPECT_EQ(img->height(), 10);
    for (int scale : {1, 2}) {
        const auto pic = shot(scale);
        EXPECT_TRUE(near(pic->at(205, 105, scale), kGreen)) << "scale " << scale;
        EXPECT_TRUE(near(pic->at(212, 105, scale), kBlack)) << "scale " << scale;
    }
    EXPECT_EQ(logLinesWith("images/sharp.png"), 0u);
}

TEST_F(RenderTest, SpriteFramesAreCutInSheetUnitsFromEitherFile) {
    SpritePtr s = stage().newSprite(stage(), {"images/sheet.png", 10, 10, 3, Millis{300}, true});
    s->x = 240;
    s->y = 160;
    struct Case {
        int frame, scale;
        Color expected;
    };
    const Case cases[] = {{1, 1, kRed},    {2, 1, kGreen}, {3, 1, kBlue},
                          {1, 2, kYellow}, {2, 2, kCyan},  {3, 2, kWhite}};
    for (const Case& c : cases) {
        s->setFrame(c.frame);
        const auto pic = shot(c.scale);
        // The whole box shows one frame: its left and right edges too.
        for (float dx : {-4.0f, 0.0f, 4.0f}) {
            EXPECT_TRUE(near(pic->at(240 + dx, 160, c.scale), c.expected))
                << "frame " << c.frame << " scale " << c.scale << " dx " << dx << ": "
                << show(pic->at(240 + dx, 160, c.scale));
        }
    }
}

TEST_F(RenderTest, RotationTurnsANonSquareImageClockwiseAboutItsCentre) {
    ImagePtr img = stage().newImage(stage(), "images/tall.png", 0, 0); // red top, blue bottom
    img->x = 240;
    img->y = 160;
    struct Case {
        float rotation;
        float dx, dy;
        Color expected;
    };
    const Case cases[] = {
        {0, 0, -15, kRed},   {0, 0, 15, kBlue},    {0, 15, 0, kBlack},  {90, 15, 0, kRed},
        {90, -15, 0, kBlue}, {90, 0, 15, kBlack}, // the top swings to the right
        {180, 0, 15, kRed},  {180, 0, -15, kBlue}, {-90, -15, 0, kRed}, {-90, 15, 0, kBlue},
    };
    for (const Case& c : cases) {
        img->rotation = c.rotation;
        const auto pic = shot(2);
        EXPECT_TRUE(near(pic->at(240 + c.dx, 160 + c.dy, 2), c.expected))
            << "rotation " << c.rotation << " at " << c.dx << "," << c.dy << ": "
            << show(pic->at(240 + c.dx, 160 + c.dy, 2));
    }
}

TEST_F(RenderTest, MissingImageDrawsAPlaceholderAndLogsItsPathOnce) {
    const std::string asset = "images/not-there.png";
    ImagePtr img = stage().newImage(stage(), asset, 100, 100);
    EXPECT_EQ(img->width(), 32);
    EXPECT_EQ(img->height(), 32);
    stage().newImageRect(stage(), asset, 64, 48, 300, 200);
    SpritePtr s = stage().newSprite(stage(), {asset, 20, 20, 2, Millis{200}, true});
    s->x = 50;
    s->y = 250;
    s->play();
    for (int i = 0; i < 10; ++i) {
        p().tick();
        shot(1 + i % 2);
    }
    const auto pic = shot(1);
    // Magenta cells somewhere in every box, and nothing drawn beside them.
    const auto hasMagenta = [&](float left, float top, float w, float h) {
        for (float y = top + 1; y < top + h; y += 2) {
            for (float x = left + 1; x < left + w; x += 2) {
                if (near(pic->at(x, y, 1), kMagenta)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasMagenta(100, 100, 32, 32));
    EXPECT_TRUE(hasMagenta(300, 200, 64, 48));
    EXPECT_TRUE(hasMagenta(40, 240, 20, 20));
    EXPECT_FALSE(hasMagenta(140, 100, 32, 32));
    EXPECT_EQ(logLinesWith((resources_.path() / asset).string()), 1u);
}

TEST_F(RenderTest, WhatLiesBeyondTheContentAreaShowsInTheMarginsUpToTheScreensEdges) {
    // 600 x 340 from (-20, -10): past the content area on every side, but not to every screen edge.
    ImagePtr wide = stage().newImageRect(stage(), "images/wide.png", 600, 340, -20, -10);
    struct Probe {
        int x, y;
        Color expected;
    };
    struct Case {
        headless::ScreenSize screen;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // scale 2, margins of 70 pixels left and right: the picture starts 40 pixels into the left one
        {{1100, 640},
         {{20, 320, kBlack}, {40, 320, kRed}, {72, 320, kRed}, {1090, 320, kRed}, {1099, 5, kRed}}},
        // scale 2, margins of 80 pixels above and below: the picture reaches 20 pixels into each
        {{960, 800},
         {{480, 50, kBlack}, {480, 70, kRed}, {0, 400, kRed}, {480, 730, kRed}, {480, 750, kBlack}}},
        // the content area exactly: nothing to show beyond it
        {{960, 640}, {{0, 0, kRed}, {959, 639, kRed}}},
    };
    for (const Case& c : cases) {
        const auto pic = shot(c.screen);
        for (const Probe& pr : c.probes) {
            EXPECT_TRUE(near(pic->pixel(pr.x, pr.y), pr.expected))
                << c.screen.w << "x" << c.screen.h << " at " << pr.x << "," << pr.y << ": "
                << show(pic->pixel(pr.x, pr.y));
        }
    }
    // A fading screen darkens the margins with the rest.
    wide->alpha = 0.5f;
    EXPECT_TRUE(near(shot(headless::ScreenSize{1100, 640})->pixel(40, 320), Color{128, 0, 0}, 8));
}

TEST_F(RenderTest, APictureCanCarryItsEdgeRowsOnToTheScreensEdges) {
    // Red above, blue below, its top edge 20 units into the content area; a screen with margins of
    // 80 pixels above and below (scale 2), so 120 pixels lie above the picture.
    ImagePtr tall = stage().newImage(stage(), "images/tall.png", 100, 20);
    tall->continuesToScreenTop = true;
    struct Case {
        float alpha, rotation;
        Color above;
    };
    const Case cases[] = {
        {1, 0, kRed},
        {0.5f, 0, Color{128, 0, 0}}, // at the picture's own opacity, as over a dimmed backdrop
        {1, 90, kBlack},             // a turned picture has no top edge to carry on
    };
    for (const Case& c : cases) {
        tall->alpha = c.alpha;
        tall->rotation = c.rotation;
        const auto pic = shot(headless::ScreenSize{960, 800});
        for (int y : {0, 60, 118}) {
            EXPECT_TRUE(near(pic->pixel(210, y), c.above, 8))
                << "alpha " << c.alpha << " rotation " << c.rotation << " at y " << y << ": "
                << show(pic->pixel(210, y));
        }
        // Only above it, and only across its width.
        EXPECT_TRUE(near(pic->pixel(180, 60), kBlack, 8)) << show(pic->pixel(180, 60));
    }
    tall->rotation = 0;
    tall->alpha = 1;
    const auto pic = shot(headless::ScreenSize{960, 800});
    EXPECT_TRUE(near(pic->pixel(210, 190), kBlue)) << "its own lower half: " << show(pic->pixel(210, 190));

    // Its bottom row carries on down to the screen's bottom edge the same way, without a seam where
    // an edge that falls between two pixel rows is rounded.
    tall->continuesToScreenTop = false;
    tall->continuesToScreenBottom = true;
    tall->y += 0.3f;
    const auto below = shot(headless::ScreenSize{960, 800});
    int notBlue = 0;
    for (int y = 190; y < 800; ++y) {
        notBlue += near(below->pixel(210, y), kBlue) ? 0 : 1;
    }
    EXPECT_EQ(notBlue, 0) << "rows under the picture that are not its bottom row";
    EXPECT_TRUE(near(below->pixel(210, 60), kBlack, 8)) << "nothing above it now";
}

TEST_F(RenderTest, TextIsMeasuredAndDrawnInItsColourEvenWhenNotValidUtf8) {
    struct Case {
        std::string text;
        Color color;
    };
    const Case cases[] = {
        {"HELLO", kRed}, {"Jos\xC3", kGreen}, {"\xFF\xFE\xFD", kBlue}, {"ab\xE2\x82", kYellow}};
    float top = 20;
    std::vector<TextPtr> labels;
    for (const Case& c : cases) {
        TextPtr t = stage().newText(stage(), c.text, 20, top, 24, true);
        t->color = c.color;
        EXPECT_GT(t->width(), 10) << c.text;
        EXPECT_GT(t->height(), 20) << c.text;
        labels.push_back(t);
        top += 50;
    }
    const auto pic = shot(2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const TextPtr& t = labels[i];
        int inked = 0, wrong = 0;
        for (float y = t->top(); y < t->top() + t->height(); y += 0.5f) {
            for (float x = t->left(); x < t->left() + t->width(); x += 0.5f) {
                const Color c = pic->at(x, y, 2);
                if (std::max({c.r, c.g, c.b}) > 200) {
                    ++inked;
                    wrong += near(c, cases[i].color, 60) ? 0 : 1;
                }
            }
        }
        EXPECT_GT(inked, 20) << cases[i].text;
        EXPECT_EQ(wrong, 0) << cases[i].text;
    }
}

TEST_F(RenderTest, FocusedTextFieldIsAWhiteBoxWithItsText) {
    FieldPtr f = stage().newTextField(stage(), 240, 160, 160, 30);
    f->text = "Name";
    f->fontSize = 16;
    p().setFocus(f);
    const auto pic = shot(2);
    EXPECT_TRUE(near(pic->at(170, 160, 2), kWhite)) << show(pic->at(170, 160, 2)); // inside, left of the text
    EXPECT_TRUE(near(pic->at(240, 140, 2), kBlack));                               // above the box
    // Dark ink of the text near the centre.
    int dark = 0;
    for (float x = 220; x < 260; x += 0.5f) {
        const Color c = pic->at(x, 160, 2);
        dark += c.r + c.g + c.b < 200 ? 1 : 0;
    }
    EXPECT_GT(dark, 3);
}

TEST_F(RenderTest, AFrameInWhichNothingChangedCreatesNoTexture) {
    for (int i = 0; i < 30; ++i) {
        stage().newImage(stage(), i % 2 == 0 ? "images/halves.png" : "images/tall.png", 10.0f * i, 40);
    }
    TextPtr label = stage().newText(stage(), "Score 0", 10, 10, 16);
    stage().newText(stage(), "Best", 10, 280, 16, true);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 640, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* target = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(target, nullptr);
    {
        auto* images = dynamic_cast<sdl::MediaImages*>(&p().images());
        ASSERT_NE(images, nullptr);
        sdl::Renderer renderer(target, images->media());
        const Letterbox box = sdl::letterbox(960, 640);
        renderer.draw(p(), box);
        const sdl::RenderStats first = renderer.stats();
        EXPECT_EQ(first.texturesCreated, 4u); // two pictures, two labels
        EXPECT_EQ(first.textsRasterised, 2u);
        for (int i = 0; i < 5; ++i) {
            renderer.draw(p(), box);
        }
        EXPECT_EQ(renderer.stats().texturesCreated, first.texturesCreated);
        EXPECT_EQ(renderer.stats().textsRasterised, first.textsRasterised);

        // A changed label costs one new texture; the old one goes once it has been idle long enough.
        label->setText("Score 1");
        renderer.draw(p(), box);
        EXPECT_EQ(renderer.stats().textsRasterised, first.textsRasterised + 1);
        for (std::uint64_t i = 0; i < sdl::Renderer::kTextIdleFrames + 60; ++i) {
            renderer.draw(p(), box);
        }
        EXPECT_EQ(renderer.stats().textsEvicted, 1u);
        EXPECT_EQ(renderer.stats().textsRasterised, first.textsRasterised + 1);
    }
    SDL_DestroyRenderer(target);
    SDL_FreeSurface(surface);
}

// A picture that hides what lies behind it (the sky is such a file, without an alpha channel) is
// copied without blending, which costs a software renderer far less, unless a fade lets the back
// show through; every screen looks exactly as when each picture is blended.
TEST_F(RenderTest, OpaquePicturesAreCopiedUnblendedUnlessFadedAndLookTheSame) {
    const auto& r = resources_.path();
    const auto gradient = [](int x, int y) {
        return Color{static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(8 * y), 90};
    };
    writePng(r / "images/rgb.png", 40, 30, gradient, Channels::Rgb);
    writePng(r / "images/rgba.png", 40, 30, gradient);
    writePng(r / "images/soft.png", 40, 30, gradient, Channels::Rgba,
             [](int x, int) { return static_cast<std::uint8_t>(x == 0 ? 0 : 128 + 3 * x); });
    EXPECT_FALSE(sdl::isOpaque(nullptr));

    struct Case {
        const char* asset;
        float alpha, rotation;
        SDL_BlendMode expected;
    };
    const Case cases[] = {
        {"images/rgb.png", 1, 0, SDL_BLENDMODE_NONE},
        {"images/rgba.png", 1, 0, SDL_BLENDMODE_NONE},
        {"images/soft.png", 1, 0, SDL_BLENDMODE_BLEND},
        {"images/rgb.png", 0.5f, 0, SDL_BLENDMODE_BLEND},
        {"images/rgba.png", 0.3f, 0, SDL_BLENDMODE_BLEND},
        {"images/rgba.png", 1, 30, SDL_BLENDMODE_BLEND}, // its turned edges are smoothed
        {"images/rgb.png", -1, 0, SDL_BLENDMODE_BLEND},  // mirrored: drawn as a half turn
        {"images/rgb.png", 1, 0, SDL_BLENDMODE_NONE},    // after its faded copy, unblended again
    };
    // A see-through backdrop first, so that a copy wrongly unblended or wrongly blended shows.
    ImagePtr back = stage().newImage(stage(), "images/soft.png", 240, 160);
    back->xScale = 14;
    back->yScale = 12;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ImagePtr img = stage().newImage(stage(), cases[i].asset, 40 + 60.0f * static_cast<float>(i), 150);
        img->alpha = std::abs(cases[i].alpha);
        img->rotation = cases[i].rotation;
        img->xScale = std::copysign(1.3f, cases[i].alpha);
    }
    auto* images = dynamic_cast<sdl::MediaImages*>(&p().images());
    ASSERT_NE(images, nullptr);
    for (const headless::ScreenSize screen : {headless::ScreenSize{480, 320}, headless::ScreenSize{1024, 768},
                                              headless::ScreenSize{2340, 1080}}) {
        SCOPED_TRACE(std::to_string(screen.w) + "x" + std::to_string(screen.h));
        SoftwareScreen on(screen);
        ASSERT_NE(on.target(), nullptr);
        sdl::Renderer renderer(on.target(), images->media());
        std::vector<sdl::DrawnCopy> copies;
        renderer.recordCopies(&copies);
        renderer.draw(p(), sdl::letterbox(screen.w, screen.h));
        ASSERT_EQ(copies.size(), std::size(cases) + 1);
        EXPECT_EQ(copies[0].blend, SDL_BLENDMODE_BLEND);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(copies[i + 1].blend, cases[i].expected)
                << cases[i].asset << " at alpha " << cases[i].alpha << " rotated " << cases[i].rotation;
        }
        // The same copies, every one blended, as pictures were drawn before.
        EXPECT_EQ(on.differingFromCopies(on.pixels(), copies, true), 0u)
            << "pixels that differ from the blended drawing";
    }
}

// The software renderer scales a picture that reaches past the screen's edge anew every frame; the
// renderer keeps it scaled at the sizes it is drawn at instead. Gliding by fractions of a pixel (so
// its drawn width changes by one now and then), fading, on screens of two sizes one after the other,
// every frame looks exactly as the plain copies of the picture itself, and the kept sizes stay few.
TEST_F(RenderTest, APictureDrawnScaledPastTheScreensEdgeLooksTheSameFrameAfterFrame) {
    const auto& r = resources_.path();
    writePng(
        r / "images/layer.png", 50, 20,
        [](int x, int y) {
            return Color{static_cast<std::uint8_t>(5 * x), static_cast<std::uint8_t>(12 * y), 200};
        },
        Channels::Rgba, [](int x, int y) { return static_cast<std::uint8_t>(y < 8 ? 40 + 4 * x : 255); });
    writePng(
        r / "images/sky.png", 40, 30,
        [](int x, int y) {
            return Color{static_cast<std::uint8_t>(6 * x), 60, static_cast<std::uint8_t>(8 * y)};
        },
        Channels::Rgb);
    ImagePtr sky = stage().newImage(stage(), "images/sky.png", 240, 160);
    sky->xScale = 13.1f;
    sky->yScale = 11.3f;
    ImagePtr layer = stage().newImage(stage(), "images/layer.png", 0, 250);
    layer->xScale = 16.37f;
    layer->yScale = 3.21f;
    auto* images = dynamic_cast<sdl::MediaImages*>(&p().images());
    ASSERT_NE(images, nullptr);
    for (const headless::ScreenSize screen :
         {headless::ScreenSize{1024, 768}, headless::ScreenSize{2340, 1080}}) {
        SCOPED_TRACE(std::to_string(screen.w) + "x" + std::to_string(screen.h));
        SoftwareScreen on(screen);
        ASSERT_NE(on.target(), nullptr);
        sdl::Renderer renderer(on.target(), images->media());
        for (int frame = 0; frame < 24; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            layer->x = 240 - 0.37f * static_cast<float>(frame);
            sky->x = 240 + 0.11f * static_cast<float>(frame);
            layer->alpha = frame % 5 == 4 ? 0.6f : 1;
            sky->alpha = frame % 7 == 3 ? 0.8f : 1;
            std::vector<sdl::DrawnCopy> copies;
            renderer.recordCopies(&copies);
            renderer.draw(p(), sdl::letterbox(screen.w, screen.h));
            renderer.recordCopies(nullptr);
            ASSERT_EQ(on.differingFromCopies(on.pixels(), copies, false), 0u)
                << "pixels that differ from the picture's plain copies";
            if (frame == 0) {
                EXPECT_EQ(renderer.stats().drawnSizesMade, 2u) << "both pictures kept at their drawn sizes";
            }
        }
        // A pixel wider or narrower, taller or shorter: each picture at four sizes at most.
        EXPECT_GT(renderer.stats().drawnSizesMade, 2u);
        EXPECT_LE(renderer.stats().drawnSizesMade, 8u);
    }
}

TEST_F(RenderTest, HouseAdCoversTheScreenUntilTapped) {
    sdl::HouseAds ads(p());
    int taps = 0;
    ImagePtr button = stage().newImage(stage(), "images/halves.png", 230, 150);
    button->onTap = [&] { ++taps; };
    ads.init("vungle", "secret-app-id-123");
    ads.show("interstitial");
    ASSERT_TRUE(ads.showing());
    EXPECT_EQ(p().topLayer().numChildren(), 1u);
    const auto pic = shot(1);
    EXPECT_FALSE(near(pic->at(240, 160, 1), kGreen)) << "the advertisement covers the game";
    p().touch(TouchPhase::Began, 240, 160);
    p().touch(TouchPhase::Ended, 240, 160);
    EXPECT_FALSE(ads.showing());
    EXPECT_EQ(p().topLayer().numChildren(), 0u);
    EXPECT_EQ(taps, 0); // the tap closed the advertisement and went no further
    for (const auto& line : p().log.lines()) {
        EXPECT_EQ(line.find("secret-app-id-123"), std::string::npos);
    }
}

// The game on a phone's screen: a free run a second in, shot at the sizes of three kinds of device.
class DeviceScreens : public ::testing::Test {
protected:
    DeviceScreens() {
        h_.frames(20);
        h_.tap(90, 195); // play
        h_.frames(20);
        h_.tap(240, 110); // free mode
        h_.frames(30);
    }
    std::unique_ptr<Picture> shot(headless::ScreenSize screen) {
        const auto file = h_.dataDir() / ("screen-" + std::to_string(shots_++) + ".png");
        EXPECT_TRUE(headless::writeScreenshot(h_.p(), file, screen));
        auto pic = std::make_unique<Picture>(file);
        EXPECT_TRUE(pic->ok());
        return pic;
    }
    // A screen pixel at a content point, through the letterbox of that screen.
    static Color at(const Picture& pic, float cx, float cy) {
        const Letterbox b = sdl::letterbox(pic.width(), pic.height());
        return pic.pixel(static_cast<int>(b.offsetX + cx * b.scale),
                         static_cast<int>(b.offsetY + cy * b.scale));
    }
    // The run's buttons are warm: orange faces, unlike the night sky behind them.
    static bool warm(Color c) { return c.r > 170 && c.r > c.b + 80; }

    testing::GameHarness h_;
    int shots_ = 0;
};

TEST_F(DeviceScreens, APhonesMarginsShowTheRunWithItsButtonsWhole) {
    ASSERT_EQ(h_.scene(), "play");
    const auto pic = shot({2532, 1170}); // 19.5:9
    ASSERT_TRUE(pic->ok());
    // The right halves of the music and pause buttons lie beyond the content area's right edge.
    for (float y : {30.0f, 70.0f}) {
        for (float x : {472.0f, 488.0f}) {
            EXPECT_TRUE(warm(at(*pic, x, y)))
                << "button at " << x << "," << y << ": " << show(at(*pic, x, y));
        }
    }
    // Both margins show the scene, top to bottom.
    for (float x : {-100.0f, -50.0f, 530.0f, 580.0f}) {
        for (float y : {10.0f, 100.0f, 200.0f, 310.0f}) {
            const Color c = at(*pic, x, y);
            EXPECT_GT(c.r + c.g + c.b, 40) << "margin at " << x << "," << y << " is black";
        }
    }
}

TEST_F(DeviceScreens, AThreeByTwoScreenShowsTheContentAreaExactly) {
    const auto device = shot({960, 640});
    const auto scaled = shot(headless::ScreenSize::ofScale(2));
    ASSERT_TRUE(device->ok() && scaled->ok());
    ASSERT_EQ(device->width(), scaled->width());
    int differ = 0;
    for (int y = 0; y < device->height(); y += 3) {
        for (int x = 0; x < device->width(); x += 3) {
            differ += device->pixel(x, y) == scaled->pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differ, 0);
    // Half of each button is cut off by the screen's edge, as before.
    EXPECT_TRUE(warm(at(*device, 472, 70)));
    EXPECT_EQ(sdl::letterbox(960, 640), (Letterbox{2, 0, 0}));
}

TEST_F(DeviceScreens, AFourByThreeScreenCarriesTheBackdropOnIntoBothMargins) {
    const auto pic = shot({1024, 768});
    ASSERT_TRUE(pic->ok());
    const Letterbox b = sdl::letterbox(1024, 768);
    EXPECT_EQ(b.offsetX, 0);
    EXPECT_GT(b.offsetY, 40);
    // The content area spans the width; the margin above it carries the sky on from its top edge
    // (a few stars of the far layer aside), the margin below the village's snow from its bottom edge
    // (where no platform of the course lies in front), and neither is ever black.
    const auto black = [](Color c) { return c.r + c.g + c.b < 30; };
    int skyAbove = 0, snowBelow = 0, black0 = 0, samples = 0;
    for (int x = 0; x < pic->width(); x += 8) {
        ++samples;
        const float cx = static_cast<float>(x) / b.scale;
        const Color above = pic->pixel(x, 10), below = pic->pixel(x, pic->height() - 3);
        skyAbove += near(above, at(*pic, cx, 1), 4) ? 1 : 0;
        snowBelow += near(below, at(*pic, cx, 324.5f), 4) ? 1 : 0;
        black0 += (black(above) ? 1 : 0) + (black(below) ? 1 : 0);
    }
    EXPECT_GT(skyAbove, samples * 9 / 10);
    EXPECT_GT(snowBelow, samples / 2);
    EXPECT_EQ(black0, 0);
    EXPECT_TRUE(warm(at(*pic, 472, 70)));
}

} // namespace
} // namespace tolvex::platform
