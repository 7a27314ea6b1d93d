#include "platform/engine/display.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvex::platform {
namespace {

class DisplayTest : public ::testing::Test {
protected:
    testing::FakeServices services;
    std::unique_ptr<Platform> p = [this] {
        services.sizes["wide.png"] = {100, 40};
        return testing::makeFakePlatform(services);
    }();
    Stage& stage = p->stage();
    GroupPtr root = stage.newGroup(stage);
};

TEST_F(DisplayTest, PlacementRulesOfTheContentArea) {
    // Made at a position: top-left corner there; the position then names the centre.
    auto img = stage.newImage(*root, "wide.png", 10, 20);
    EXPECT_FLOAT_EQ(img->x, 60);
    EXPECT_FLOAT_EQ(img->y, 40);
    img->x = 240;
    EXPECT_FLOAT_EQ(img->left(), 190);

    // Made without a position: top-left at the origin.
    auto bare = stage.newImage(*root, "wide.png");
    EXPECT_FLOAT_EQ(bare->left(), 0);
    EXPECT_FLOAT_EQ(bare->top(), 0);

    // Moving the anchor does not move the object; later positions refer to the new anchor.
    img->setAnchor(0, 1);
    EXPECT_FLOAT_EQ(img->left(), 190);
    EXPECT_FLOAT_EQ(img->top(), 20);
    EXPECT_FLOAT_EQ(img->x, 190);
    EXPECT_FLOAT_EQ(img->y, 60);
    img->x = -100;
    EXPECT_FLOAT_EQ(worldBox(*img).cx, -50);

    // A given size replaces the natural one; a text label is placed by its top-left corner too.
    auto sized = stage.newImageRect(*root, "wide.png", 30, 30, 5, 5);
    EXPECT_FLOAT_EQ(sized->x, 20);
    auto label = stage.newText(*root, "abcd", 100, 50, 16);
    EXPECT_FLOAT_EQ(label->width(), 24);
    EXPECT_FLOAT_EQ(label->x, 112);
    EXPECT_FLOAT_EQ(label->y, 58);
}

TEST_F(DisplayTest, WorldBoxComposesGroupsAndRotation) {
    auto g = stage.newGroup(*root);
    g->x = 100;
    g->y = 50;
    auto img = stage.newImage(*g, "wide.png", 0, 0);
    const WorldBox b = worldBox(*img);
    EXPECT_FLOAT_EQ(b.cx, 150);
    EXPECT_FLOAT_EQ(b.cy, 70);
    g->alpha = 0.5f;
    img->alpha = 0.5f;
    EXPECT_FLOAT_EQ(worldBox(*img).alpha, 0.25f);

    // Rotation turns about the anchor: with a corner anchor the centre swings round it.
    img->setAnchor(0, 0);
    img->rotation = 90;
    const WorldBox r = worldBox(*img);
    EXPECT_NEAR(r.cx, 100 - 20, 1e-3);
    EXPECT_NEAR(r.cy, 50 + 50, 1e-3);
    EXPECT_NEAR(r.rotation, 90, 1e-3);
    EXPECT_TRUE(img->containsContentPoint(90, 140));
    EXPECT_FALSE(img->containsContentPoint(140, 60));
}

TEST_F(DisplayTest, DrawOrderVisibilityAndRemoval) {
    auto a = stage.newImage(*root, "a.png");
    auto hidden = stage.newGroup(*root);
    auto inHidden = stage.newImage(*hidden, "h.png");
    auto b = stage.newImage(*root, "b.png");
    hidden->visible = false;
    a->toFront();
    std::vector<std::string> order;
    forEachVisible(*root,
                   [&](const DisplayObject& o) { order.push_back(static_cast<const Image&>(o).asset()); });
    EXPECT_EQ(order, (std::vector<std::string>{"b.png", "a.png"}));

    EXPECT_FALSE(inHidden->isRemoved());
    hidden->removeSelf();
    EXPECT_TRUE(hidden->isRemoved());
    EXPECT_TRUE(inHidden->isRemoved()) << "a child of a removed group counts as removed";
}

// What glides is drawn between the steps on the straight line from where the step before left it to
// where the last step put it, in a group that glides too; what does not is drawn where it is, and a
// jump is drawn at once.
TEST_F(DisplayTest, GlidingObjectsAreDrawnBetweenTheirLastTwoSteps) {
    auto world = stage.newGroup(*root);
    world->glides = true;
    auto hero = stage.newImage(*world, "wide.png");
    hero->glides = true;
    auto still = stage.newImage(*world, "wide.png");
    hero->x = 100;
    p->tick();
    EXPECT_FALSE(p->gliding()) << "a first step after being placed is no motion";
    EXPECT_FLOAT_EQ(worldBox(*hero, 0.5f).cx, 100);

    struct Case {
        const char* what;
        float worldBy, heroBy; // moves in the next step
        float between;
        float drawnX; // of the hero's centre
        bool glides;
    };
    // The hero starts each case at x 100 in a world at 0, both settled there by a step.
    const Case cases[] = {
        {"halfway", -20, 30, 0.5f, 105, true},
        {"at the step before", -20, 30, 0, 100, true},
        {"at the step", -20, 30, 1, 110, true},
        {"a quarter of the way", 0, 40, 0.25f, 110, true},
        {"the world wraps round: at once", 300, 0, 0.5f, 400, false},
        {"the hero jumps: at once", 0, -kLongestGlide - 1, 0.5f, 99 - kLongestGlide, false},
        {"nothing moves", 0, 0, 0.5f, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world->x = 0;
        hero->x = 100;
        p->tick();
        p->tick();
        world->x += c.worldBy;
        hero->x += c.heroBy;
        p->tick();
        EXPECT_EQ(p->gliding(), c.glides);
        EXPECT_NEAR(worldBox(*hero, c.between).cx, c.drawnX, 1e-4);
        // Taps and the rules see the step's place; what does not glide goes with its group.
        EXPECT_FLOAT_EQ(worldBox(*hero).cx, world->x + hero->x);
        EXPECT_NEAR(worldBox(*still, c.between).cx - worldBox(*still).cx, world->drawnX(c.between) - world->x,
                    1e-4);
    }

    // Taken out and put back (a new screen), it does not glide from where it was.
    hero->x = 50;
    p->tick();
    hero->removeSelf();
    world->insert(hero);
    hero->x = 60;
    EXPECT_FLOAT_EQ(worldBox(*hero, 0.5f).cx, 60);
}

TEST(SpriteTest, FrameArithmetic) {
    struct Case {
        const char* what;
        SpriteSequence seq;
        double advanceMs;
        double rate;
        int frame;
        bool playing;
    };
    const SpriteSequence run{"run.png", 66, 82, 5, Millis{750}, true};
    const SpriteSequence jump{"jump.png", 419.0f / 6, 83, 3, Millis{700}, false};
    const Case cases[] = {
        {"start", run, 0, 1, 1, true},
        {"just before the second frame", run, 149, 1, 1, true},
        {"second frame at 150 ms", run, 150, 1, 2, true},
        {"last frame", run, 700, 1, 5, true},
        {"loops back", run, 760, 1, 1, true},
        {"four times as fast", run, 150, 4, 5, true},
        {"once: stops on its last frame", jump, 2000, 1, 3, false},
        {"once: middle", jump, 300, 1, 2, true},
    };
    for (const auto& c : cases) {
        Sprite s(c.seq);
        s.timeScale = c.rate;
        s.play();
        // Advance in frame-sized steps, as the platform does.
        double left = c.advanceMs;
        while (left > 0) {
            const double step = std::min(left, 1000.0 / 30);
            s.advance(Millis{step});
            left -= step;
        }
        EXPECT_EQ(s.frame(), c.frame) << c.what;
        EXPECT_EQ(s.isPlaying(), c.playing) << c.what;
    }

    Sprite s(jump);
    EXPECT_NEAR(s.width(), 69.8333, 1e-3);
    s.setFrame(3);
    EXPECT_EQ(s.frame(), 3);
    EXPECT_NEAR(s.frameLeft(), 2 * 419.0 / 6, 1e-3);
    s.play();
    s.pause();
    s.advance(Millis{500});
    EXPECT_EQ(s.frame(), 3) << "a paused animation stays on its frame";
    s.restart();
    EXPECT_EQ(s.frame(), 1);
    EXPECT_TRUE(s.isPlaying());
}

} // namespace
} // namespace tolvex::platform
