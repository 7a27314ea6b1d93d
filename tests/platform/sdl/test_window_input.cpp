#include "platform/sdl/input.h"
#include "support/fake_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform::sdl {
namespace {

SDL_Event keyEvent(SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

class WindowInputTest : public ::testing::Test {
protected:
    tolvex::testing::FakeServices services;
    std::unique_ptr<Platform> p = tolvex::testing::makeFakePlatform(services);
    std::optional<Input> input{std::in_place, *p, nullptr, nullptr};
    std::vector<std::string> keys; // "name+" pressed, "name-" released

    void listen() {
        p->addKeyListener(
            [this](const std::string& k, bool down) { keys.push_back(k + (down ? "+" : "-")); });
    }
    WindowRequest press(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        const WindowRequest down = input->handle(keyEvent(sym, true, mod));
        const WindowRequest up = input->handle(keyEvent(sym, false, mod));
        return down != WindowRequest::None ? down : up;
    }
};

TEST_F(WindowInputTest, KeysOfTheWindowAndOfTheGame) {
    listen();
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        WindowRequest request;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, WindowRequest::ToggleFullscreen, {}},
        {SDLK_RETURN, KMOD_LALT, WindowRequest::ToggleFullscreen, {}},
        {SDLK_KP_ENTER, KMOD_RALT, WindowRequest::ToggleFullscreen, {}},
        {SDLK_SPACE, KMOD_NONE, WindowRequest::None, {"space+", "space-"}},
        {SDLK_UP, KMOD_NONE, WindowRequest::None, {"up+", "up-"}},
        {SDLK_p, KMOD_NONE, WindowRequest::None, {"p+", "p-"}},
        // During a run (someone listens for keys) Escape is the pause key and closes nothing.
        {SDLK_ESCAPE, KMOD_NONE, WindowRequest::None, {"p+", "p-"}},
        {SDLK_a, KMOD_NONE, WindowRequest::None, {}},
    };
    for (const Case& c : cases) {
        keys.clear();
        EXPECT_EQ(press(c.sym, c.mod), c.request) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(keys, c.keys) << SDL_GetKeyName(c.sym);
    }
    // A key held down repeats: the window toggles once, the game hears one press.
    keys.clear();
    EXPECT_EQ(input->handle(keyEvent(SDLK_F11, true, KMOD_NONE, 1)), WindowRequest::None);
    input->handle(keyEvent(SDLK_SPACE, true));
    input->handle(keyEvent(SDLK_SPACE, true, KMOD_NONE, 1));
    EXPECT_EQ(keys, std::vector<std::string>{"space+"});
}

TEST_F(WindowInputTest, EscapeClosesTheWindowOnlyWhereNoScreenListensForKeys) {
    EXPECT_EQ(press(SDLK_ESCAPE), WindowRequest::Quit);
    // Pressed during a run that ends before it is let go: still no quit.
    const ListenerId run = p->addKeyListener([](const std::string&, bool) {});
    EXPECT_EQ(input->handle(keyEvent(SDLK_ESCAPE, true)), WindowRequest::None);
    p->removeKeyListener(run);
    EXPECT_EQ(input->handle(keyEvent(SDLK_ESCAPE, false)), WindowRequest::None);
    SDL_Event close{};
    close.type = SDL_QUIT;
    EXPECT_EQ(input->handle(close), WindowRequest::Quit) << "closing the window quits as before";
}

// A controller that SDL makes up, so plugging, pressing and pulling out can be shown without one.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        if (index_ >= 0) {
            joystick_ = SDL_JoystickOpen(index_);
        }
    }
    ~VirtualPad() { unplug(); }
    bool ok() const { return joystick_ != nullptr; }
    void set(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    void unplug() {
        if (joystick_ != nullptr) {
            SDL_JoystickClose(joystick_);
            SDL_JoystickDetachVirtual(index_);
            joystick_ = nullptr;
        }
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

class ControllerTest : public WindowInputTest {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        flush();
    }
    void TearDown() override {
        input.reset(); // its controllers are closed before the subsystem goes
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // What SDL has seen so far, through the window's input->
    void flush() {
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            input->handle(e);
        }
    }
};

TEST_F(ControllerTest, SouthButtonIsTheJumpKeyStartIsPAndPadsComeAndGo) {
    listen();
    const std::size_t before = input->controllers(); // a real one may be plugged in
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(pad->ok()) << SDL_GetError();
    flush();
    ASSERT_EQ(input->controllers(), before + 1) << "a controller plugged in while the game runs is taken";

    pad->set(SDL_CONTROLLER_BUTTON_A, true);
    flush();
    pad->set(SDL_CONTROLLER_BUTTON_A, false);
    flush();
    pad->set(SDL_CONTROLLER_BUTTON_START, true);
    flush();
    pad->set(SDL_CONTROLLER_BUTTON_START, false);
    pad->set(SDL_CONTROLLER_BUTTON_B, true);
    flush();
    EXPECT_EQ(keys, (std::vector<std::string>{"space+", "space-", "p+", "p-"}));

    // Pulled out while the jump is held: the jump is let go.
    keys.clear();
    pad->set(SDL_CONTROLLER_BUTTON_A, true);
    flush();
    pad->unplug();
    flush();
    EXPECT_EQ(input->controllers(), before);
    EXPECT_EQ(keys, (std::vector<std::string>{"space+", "space-"}));

    // Plugged in again, it works again.
    keys.clear();
    pad = std::make_unique<VirtualPad>();
    flush();
    pad->set(SDL_CONTROLLER_BUTTON_A, true);
    flush();
    EXPECT_EQ(input->controllers(), before + 1);
    EXPECT_EQ(keys, std::vector<std::string>{"space+"});
}

} // namespace
} // namespace tolvex::platform::sdl
