/*
 * Drives the scene manager through a whole platform built on fake services, with scenes that write
 * each of their steps into one shared log. A test registers scenes, asks for a change and compares
 * the log with the exact order it expects, so a step that moves, repeats or goes missing fails the
 * test. The log is emptied between requests, so that each comparison covers only what happened
 * since the last one. Effects, waiting requests and the closing of an overlay move on only with
 * the platform's ticks, so a test must run enough frames before it looks at their outcome.
 */
#include "platform/engine/scene_manager.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

// Records every step of every scene, in order, as "name.step".
class Recording : public Scene {
public:
    // The log is taken by reference: all scenes of a test write to the same list, which is what
    // makes the order between two scenes visible.
    Recording(std::string name, std::vector<std::string>& log, std::function<void(Group&)> onEnter = {})
        : name_(std::move(name)), log_(log), onEnter_(std::move(onEnter)) {}
    void create(Group&) override { log_.push_back(name_ + ".create"); }
    void enter(Group& view) override {
        log_.push_back(name_ + ".enter");
        if (onEnter_) {
            // Runs after the step is logged, so whatever the callback sets off, such as another
            // scene's destroy, appears behind this scene's "enter".
            onEnter_(view);
        }
    }
    void exit() override { log_.push_back(name_ + ".exit"); }
    void destroy() override { log_.push_back(name_ + ".destroy"); }
    void overlayEnded() override { log_.push_back(name_ + ".overlayEnded"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::function<void(Group&)> onEnter_;
};

class SceneManagerTest : public ::testing::Test {
protected:
    testing::FakeServices services;
    std::unique_ptr<Platform> p = testing::makeFakePlatform(services);
    // Must stay declared after p: members are initialised in order of declaration, and this one is
    // read from p.
    SceneManager& scenes = p->scenes();
    std::vector<std::string> log;

    void add(const std::string& name, std::function<void(Group&)> onEnter = {}) {
        // The factory copies name and onEnter because it runs after add has returned. Each call
        // makes a new Recording, so a scene built a second time logs "create" again.
        scenes.registerScene(
            name, [this, name, onEnter] { return std::make_unique<Recording>(name, log, onEnter); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            p->tick();
        }
    }
    // Hands over the steps so far and leaves the log empty in one go.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

TEST_F(SceneManagerTest, StepsInOrderAndDiscarding) {
    add("a");
    add("b", [this](Group&) { scenes.discardOthers(); });
    scenes.gotoScene("a");
    EXPECT_EQ(take(), (std::vector<std::string>{"a.create", "a.enter"}));
    scenes.gotoScene("a");
    EXPECT_TRUE(take().empty()) << "going to the scene shown does nothing";

    scenes.gotoScene("b", Effect::Fade);
    // The new scene is created before the old one exits, and "a.destroy" comes last because the
    // discard is asked for from within b's enter.
    EXPECT_EQ(take(), (std::vector<std::string>{"b.create", "a.exit", "b.enter", "a.destroy"}));
    EXPECT_EQ(scenes.current(), "b");
    EXPECT_FALSE(scenes.isLoaded("a")) << "a discarded scene is built afresh next time";
    // Lets the fade finish: 20 frames at 30 a second are about 667 ms. A change asked for while it
    // still played would be put off, and the steps expected next would not be there yet.
    frames(20);

    scenes.gotoScene("a");
    EXPECT_EQ(take(), (std::vector<std::string>{"a.create", "b.exit", "a.enter"}));
    EXPECT_TRUE(scenes.hasView("b")) << "a scene left without discarding keeps its display";
    scenes.unload("b");
    EXPECT_EQ(take(), (std::vector<std::string>{"b.destroy"}));
    EXPECT_FALSE(scenes.isLoaded("b"));
}

TEST_F(SceneManagerTest, ChangesAfterTheFirstWaitUntilEveryFileIsHere) {
    add("menu");
    add("a");
    add("b");
    bool here = false;
    std::vector<bool> waits;
    scenes.holdUntil([&here] { return here; }, [&waits](bool waiting) { waits.push_back(waiting); });
    scenes.gotoScene("menu");
    EXPECT_EQ(scenes.current(), "menu") << "the first scene is drawn from the files that come first";
    scenes.gotoScene("a");
    scenes.gotoScene("b");
    frames(5);
    EXPECT_EQ(scenes.current(), "menu");
    EXPECT_TRUE(scenes.holding());
    EXPECT_EQ(waits, (std::vector<bool>{true})) << "told once, however many changes wait";
    // Drops the steps of "menu", so the next comparison also proves that "a", whose request was
    // overtaken, was never created.
    take();
    here = true;
    frames(1);
    EXPECT_EQ(scenes.current(), "b") << "the latest change goes on";
    EXPECT_EQ(take(), (std::vector<std::string>{"b.create", "menu.exit", "b.enter"}));
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(scenes.holding());
}

TEST_F(SceneManagerTest, ANameNoSceneIsRegisteredAsIsLoggedAndChangesNothing) {
    add("a");
    add("b");
    scenes.gotoScene("a");
    scenes.gotoScene("b", Effect::Fade);
    take();
    // Earlier lines of the platform's log are skipped by count, so only those caused by the wrong
    // names are compared.
    const std::size_t before = p->log.lines().size();
    // During the effect: the typo must not replace the request that waits.
    scenes.gotoScene("a");
    scenes.gotoScene("nowhere");
    scenes.showOverlay("nothing", Effect::None);
    frames(20);
    EXPECT_EQ(scenes.current(), "a") << "the waiting request still wins";
    scenes.gotoScene("nowhere");
    EXPECT_EQ(scenes.current(), "a");
    EXPECT_FALSE(scenes.overlay().has_value());
    EXPECT_FALSE(scenes.isLoaded("nowhere"));
    const std::vector<std::string> lines(p->log.lines().begin() + static_cast<std::ptrdiff_t>(before),
                                         p->log.lines().end());
    EXPECT_EQ(lines, (std::vector<std::string>{"scene manager: no scene is registered as \"nowhere\"",
                                               "scene manager: no scene is registered as \"nothing\"",
                                               "scene manager: no scene is registered as \"nowhere\""}));
}

TEST_F(SceneManagerTest, ASceneBuiltAfreshMayDiscardTheOthersWhenCreated) {
    add("a");
    struct Discarding : Recording {
        using Recording::Recording;
        SceneManager* scenes = nullptr;
        void create(Group& v) override {
            // Logs first, so that "b.create" stands before the destroy that the discard causes.
            Recording::create(v);
            scenes->discardOthers();
        }
    };
    scenes.registerScene("b", [this] {
        auto s = std::make_unique<Discarding>("b", log);
        // Set after construction, as the inherited constructor knows nothing of this pointer;
        // create needs it, so it must be in place before the scene is handed over.
        s->scenes = &scenes;
        return s;
    });
    scenes.gotoScene("a");
    take();
    scenes.gotoScene("b", Effect::Fade);
    // There is no "a.exit" here: "a" is already destroyed during b's create, before the point
    // where it would have been told to exit.
    EXPECT_EQ(take(), (std::vector<std::string>{"b.create", "a.destroy", "b.enter"}));
    EXPECT_TRUE(scenes.hasView("b")) << "the scene being built is not one of the others";
    EXPECT_FALSE(scenes.isLoaded("a"));
    frames(20);
    EXPECT_EQ(scenes.current(), "b");
    EXPECT_TRUE(scenes.currentView()->visible);
}

TEST_F(SceneManagerTest, EffectsBlendThePicturesAndDeferLaterRequests) {
    add("a");
    add("b");
    add("c");
    scenes.gotoScene("a");
    // Plain pointers to both views are enough, since nothing in this test discards a scene and
    // both are looked at again after the change to "c".
    Group* a = scenes.currentView();
    scenes.gotoScene("b", Effect::CrossFade);
    Group* b = scenes.currentView();
    EXPECT_TRUE(scenes.isChanging());
    frames(6); // half of 400 ms
    EXPECT_NEAR(b->alpha, 0.5, 0.05);
    EXPECT_NEAR(a->alpha, 0.5, 0.05);

    // Asked for during the effect: carried out when it ends, the latest request winning.
    scenes.gotoScene("a");
    scenes.gotoScene("c");
    EXPECT_EQ(scenes.current(), "b");
    // 6 + 7 = 13 frames are about 433 ms, just past the 400 ms of the effect. The waiting request
    // has no effect of its own, so "c" is fully shown at once.
    frames(7);
    EXPECT_EQ(scenes.current(), "c");
    EXPECT_FALSE(a->visible || b->visible);
    EXPECT_TRUE(scenes.currentView()->visible);
    EXPECT_FLOAT_EQ(scenes.currentView()->alpha, 1);

    // A fade shows nothing new in its first half.
    scenes.gotoScene("a", Effect::Fade);
    frames(3);
    EXPECT_FLOAT_EQ(scenes.currentView()->alpha, 0);
    frames(12);
    EXPECT_FLOAT_EQ(scenes.currentView()->alpha, 1);
}

TEST_F(SceneManagerTest, OverlayNoticesTheSceneBeneathWhenClosed) {
    add("run");
    add("pause");
    scenes.gotoScene("run");
    take();
    scenes.showOverlay("pause", Effect::Fade);
    EXPECT_EQ(take(), (std::vector<std::string>{"pause.create", "pause.enter"}));
    EXPECT_EQ(scenes.overlay(), "pause");
    frames(15);
    scenes.hideOverlay(Effect::FlipFade);
    scenes.hideOverlay(Effect::FlipFade); // a second close while closing is ignored
    EXPECT_TRUE(take().empty()) << "the scene beneath hears of it once the effect has played";
    frames(15);
    // The scene beneath is told last, when the overlay is already destroyed.
    EXPECT_EQ(take(), (std::vector<std::string>{"pause.exit", "pause.destroy", "run.overlayEnded"}));
    EXPECT_FALSE(scenes.overlay().has_value());
}

TEST_F(SceneManagerTest, LeavingUnderAnOverlayTakesItAwayWithoutNotice) {
    add("run");
    add("pause");
    add("menu", [this](Group&) { scenes.discardOthers(); });
    scenes.gotoScene("run");
    scenes.showOverlay("pause", Effect::None);
    take();
    scenes.gotoScene("menu", Effect::CrossFade);
    // The overlay goes before the new scene is even created, and "run" gets its exit but no
    // "overlayEnded".
    EXPECT_EQ(take(), (std::vector<std::string>{"pause.exit", "pause.destroy", "menu.create", "run.exit",
                                                "menu.enter", "run.destroy"}));
    // Plays the cross-fade to its end, to show that no late notice follows.
    frames(20);
    EXPECT_TRUE(take().empty());
}

TEST_F(SceneManagerTest, ASceneMayDiscardTheSceneWhoseCodeIsRunning) {
    // The run ends from inside its own frame step, going to a screen that discards the run.
    add("after", [this](Group&) { scenes.discardOthers(); });
    struct Run : Scene {
        Platform& p;
        int counter = 0;
        explicit Run(Platform& pl) : p(pl) {}
        void create(Group&) override {
            // The lambda reaches counter through the Run object itself, so the increment after
            // gotoScene would touch freed memory if the discard freed the scene on the spot.
            p.frames.add([this] {
                p.scenes().gotoScene("after");
                ++counter; // still safe: the object is freed only at the next safe point
            });
        }
    };
    scenes.registerScene("run", [this] { return std::make_unique<Run>(*p); });
    scenes.gotoScene("run");
    frames(1);
    EXPECT_EQ(scenes.current(), "after");
    EXPECT_FALSE(scenes.isLoaded("run"));
}

} // namespace
} // namespace tolvex::platform
