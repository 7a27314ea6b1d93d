/*
 * Drives real SDL windows and surfaces and reads the results back from SDL instead of relying on
 * the tested classes' own word. The first test takes a window to fullscreen and back in both
 * modes, and needs the video subsystem up from before the display is measured until the last
 * window is gone. The second writes small PNG files to a temporary folder, asks for square icons
 * from them and samples single pixels; it makes no window itself.
 */
#include "platform/sdl/fullscreen.h"
#include "platform/sdl/media.h"
#include "platform/sdl/renderer.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

namespace tolvex::platform::sdl {
namespace {

// On SDL's window-less video driver. With a window manager the toggle asks for the system's
// fullscreen; without one it covers the whole display itself (the letterbox then holds the whole
// content area in it) and gives the window back where and as large as it was.
TEST(WindowFullscreen, CoversTheDisplayAndGivesTheWindowBack) {
    // SDL picks its video driver during initialisation, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0) << SDL_GetError();
    // The mode is passed in, not detected, so both branches run on the same driver.
    for (const bool managed : {true, false}) {
        SCOPED_TRACE(managed ? "with a window manager" : "without one");
        SDL_Window* window = SDL_CreateWindow("t", 40, 30, 960, 640, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        Fullscreen fullscreen(window, managed);
        EXPECT_FALSE(fullscreen.on());

        fullscreen.toggle();
        EXPECT_TRUE(fullscreen.on());
        if (managed) {
            // The desktop flag contains the plain fullscreen bit plus one more, so the whole value
            // is compared here, while testing the single bit is enough to show that both kinds are
            // off.
            EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
                      SDL_WINDOW_FULLSCREEN_DESKTOP);
            fullscreen.toggle();
            EXPECT_FALSE(fullscreen.on());
            EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
            SDL_DestroyWindow(window);
            continue;
        }
        EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u) << "no request left unanswered";
        // Starting at -1 keeps an unfilled position from passing for a display whose corner is
        // 0,0.
        int w = 0, h = 0, x = -1, y = -1;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(w, display.w);
        EXPECT_EQ(h, display.h);
        EXPECT_EQ(x, display.x);
        EXPECT_EQ(y, display.y);
        const Letterbox box = letterbox(w, h);
        EXPECT_GE(box.offsetX, 0);
        EXPECT_GE(box.offsetY, 0);
        // Both margins plus the scaled content must fit the window; the half pixel allows for
        // float rounding.
        EXPECT_LE(box.offsetX * 2 + kContentWidth * box.scale, static_cast<float>(w) + 0.5f);
        EXPECT_LE(box.offsetY * 2 + kContentHeight * box.scale, static_cast<float>(h) + 0.5f);

        fullscreen.toggle();
        EXPECT_FALSE(fullscreen.on());
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(w, 960);
        EXPECT_EQ(h, 640);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 30);

        fullscreen.set(false); // asking for what already is changes nothing
        SDL_GetWindowSize(window, &w, &h);
        EXPECT_EQ(w, 960);
        SDL_DestroyWindow(window);
    }
    EXPECT_TRUE(hasWindowManager(nullptr)) << "not on X: the system's own fullscreen";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Uint32 pixelAt(SDL_Surface* s, int x, int y) {
    // The pitch is in bytes and a pixel takes four, so with a pitch of 160 the pixel at 0,20 is
    // index 800. This holds for 32-bit surfaces only.
    return static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x];
}

// The window's icon is the game's picture, its sharpest file, centred on a clear square.
TEST(WindowIcon, TheSharpestPictureCentredOnAClearSquare) {
    tolvex::testing::TempDir dir;
    const auto write = [&](const char* name, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, 0xFFFF0000u);
        ASSERT_EQ(IMG_SavePNG(s, (dir.path() / name).string().c_str()), 0) << IMG_GetError();
        SDL_FreeSurface(s);
    };
    write("tall.png", 10, 20);
    write("tall@2x.png", 20, 40);
    write("wide.png", 30, 10);
    Log log;
    Media media(dir.path(), log);
    struct Case {
        const char* asset;
        int side;
        int clearX, clearY; // a corner beside the picture
    };
    // The tall picture's larger file is 20 by 40, so the side is 40 and the picture covers x 10 to
    // 29, leaving 0,20 clear. The wide one covers y 10 to 19 of 30, leaving 15,0 clear.
    for (const Case& c : {Case{"tall.png", 40, 0, 20}, Case{"wide.png", 30, 15, 0}}) {
        SCOPED_TRACE(c.asset);
        SDL_Surface* icon = media.squareIcon(c.asset);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->w, c.side);
        EXPECT_EQ(icon->h, c.side);
        EXPECT_EQ(pixelAt(icon, c.side / 2, c.side / 2), 0xFFFF0000u);
        EXPECT_EQ(pixelAt(icon, c.clearX, c.clearY) >> 24, 0u) << "clear around the picture";
        SDL_FreeSurface(icon);
    }
    EXPECT_EQ(media.squareIcon("missing.png"), nullptr);
    EXPECT_EQ(media.squareIcon("missing.png"), nullptr);
    // The log is shared by all the requests, so a count of one also shows that the two found
    // pictures logged nothing.
    EXPECT_EQ(log.lines().size(), 1u) << "a missing icon is said once";
}

} // namespace
} // namespace tolvex::platform::sdl
