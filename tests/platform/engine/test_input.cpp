#include "platform/engine/platform.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

class InputTest : public ::testing::Test {
protected:
    testing::FakeServices services;
    std::unique_ptr<Platform> p = testing::makeFakePlatform(services);
    std::vector<std::string> taps;
    std::vector<TouchPhase> touches;

    struct Screen : Scene {
        std::function<void(Group&)> build;
        void create(Group& view) override { build(view); }
    };
    void scene(const std::string& name, std::function<void(Group&)> build) {
        p->scenes().registerScene(name, [build] {
            auto s = std::make_unique<Screen>();
            s->build = build;
            return s;
        });
    }
    ImagePtr button(Group& parent, const std::string& name, float x, float y, float side = 40) {
        auto b = p->stage().newImageRect(parent, name, side, side);
        b->x = x;
        b->y = y;
        b->onTap = [this, name] { taps.push_back(name); };
        return b;
    }
    void tap(float x, float y) {
        p->touch(TouchPhase::Began, x, y);
        p->touch(TouchPhase::Ended, x, y);
    }
    void SetUp() override {
        p->addTouchListener([this](const TouchEvent& e) { touches.push_back(e.phase); });
    }
};

TEST_F(InputTest, FrontMostListenerTakesTheTapAndOthersLetItThrough) {
    scene("s", [this](Group& v) {
        button(v, "back", 100, 100);
        button(v, "front", 110, 100);
        auto decoration = p->stage().newImageRect(v, "label", 200, 200, 0, 0); // no listener
        auto hidden = button(v, "hidden", 100, 100);
        hidden->visible = false;
        auto clear = button(v, "transparent", 100, 100);
        clear->alpha = 0;
    });
    p->scenes().gotoScene("s");
    tap(95, 100);  // only "back" is there... and "front" (90..130) too: the front one wins
    tap(85, 100);  // only "back"
    tap(300, 300); // nothing
    EXPECT_EQ(taps, (std::vector<std::string>{"front", "back"}));
    EXPECT_EQ(touches.size(), 6u) << "screen-wide listeners hear every touch";

    // A finger that slides away between press and release makes no tap.
    p->touch(TouchPhase::Began, 85, 100);
    p->touch(TouchPhase::Moved, 150, 100);
    p->touch(TouchPhase::Ended, 150, 100);
    EXPECT_EQ(taps.size(), 2u);
    // A release without a press is no tap either.
    p->touch(TouchPhase::Ended, 85, 100);
    EXPECT_EQ(taps.size(), 2u);
}

TEST_F(InputTest, TheRestOfADoubleTapDoesNotActOnTheScreenItsFirstTapBroughtIn) {
    scene("a", [this](Group& v) {
        auto go = button(v, "a-go", 100, 100);
        go->onTap = [this] {
            taps.push_back("a-go");
            p->scenes().gotoScene("b", Effect::Fade);
        };
        button(v, "a-toggle", 300, 200);
    });
    scene("b", [this](Group& v) {
        button(v, "b-under", 110, 105); // where "a-go" was
        button(v, "b-elsewhere", 300, 100);
    });
    p->scenes().gotoScene("a");
    // Taps that change no screen may follow each other as fast as they come.
    tap(300, 200);
    tap(300, 200);
    tap(100, 100);
    tap(105, 100); // the second tap of the double tap
    for (int i = 0; i < 10; ++i) {
        p->tick();
    }
    tap(105, 100); // 333 ms later, while "b" still fades in: a tap of its own
    EXPECT_EQ(taps, (std::vector<std::string>{"a-toggle", "a-toggle", "a-go", "b-under"}));
}

TEST_F(InputTest, AReleaseListenerHearsTheEndOfAnyTouchOverIt) {
    scene("s", [this](Group& v) {
        button(v, "tap-only", 100, 100);
        auto pause = p->stage().newImageRect(v, "pause", 40, 40);
        pause->x = 300;
        pause->y = 100;
        pause->onRelease = [this] { taps.push_back("released"); };
    });
    p->scenes().gotoScene("s");
    // Begun elsewhere: the release listener hears it, the tap listener does not.
    p->touch(TouchPhase::Began, 100, 100);
    p->touch(TouchPhase::Ended, 300, 100);
    p->touch(TouchPhase::Began, 300, 100);
    p->touch(TouchPhase::Ended, 100, 100);
    tap(300, 100);
    EXPECT_EQ(taps, (std::vector<std::string>{"released", "released"}));
}

TEST_F(InputTest, ModalOverlayTakesEveryTouch) {
    scene("game", [this](Group& v) { button(v, "jump-area", 240, 160, 480); });
    scene("pause", [this](Group& v) { button(v, "resume", 300, 160); });
    p->scenes().gotoScene("game");
    p->scenes().showOverlay("pause", Effect::None);
    touches.clear();
    tap(100, 100); // outside the overlay's button, over the game's
    tap(300, 160);
    EXPECT_EQ(taps, (std::vector<std::string>{"resume"}));
    EXPECT_TRUE(touches.empty()) << "the run beneath must hear no touch while the overlay is shown";
    p->scenes().hideOverlay(Effect::FlipFade);
    tap(300, 160); // closing: nothing answers any more
    EXPECT_EQ(taps.size(), 1u);
}

TEST_F(InputTest, OnlyTheSceneShownTakesTaps) {
    scene("a", [this](Group& v) { button(v, "a-button", 100, 100); });
    scene("b", [this](Group& v) { button(v, "b-button", 300, 100); });
    p->scenes().gotoScene("a");
    p->scenes().gotoScene("b", Effect::Fade);
    tap(100, 100); // "a" is still fading out on screen
    EXPECT_TRUE(taps.empty()) << "a screen being left must not start anything";
    for (int i = 0; i < 8; ++i) {
        p->tick();
    }
    tap(300, 100); // "b" is coming in, already half visible
    EXPECT_EQ(taps, (std::vector<std::string>{"b-button"})) << "the screen coming in is live";
}

TEST_F(InputTest, TextFieldFocusTypingAndUtf8Backspace) {
    std::vector<std::string> events;
    FieldPtr field;
    scene("form", [&](Group& v) {
        field = p->stage().newTextField(v, 240, 100, 200, 40);
        field->text = "Enter";
        field->onEvent = [&](TextField::Phase ph, const std::string& t) {
            static const char* names[] = {"began", "editing", "ended", "submitted"};
            events.push_back(std::string(names[static_cast<int>(ph)]) + ":" + t);
        };
    });
    p->scenes().gotoScene("form");
    tap(240, 100);
    EXPECT_TRUE(services.textInput);
    p->typeText(" é");
    p->keyBackspace(); // removes the two bytes of é at once
    p->keyReturn();
    p->setFocus(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"began:Enter", "editing:Enter é", "editing:Enter ",
                                                "submitted:Enter ", "ended:Enter "}));
    EXPECT_FALSE(services.textInput);
}

} // namespace
} // namespace tolvex::platform
