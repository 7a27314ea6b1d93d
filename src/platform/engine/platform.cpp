/*
 * Builds the engine around the backend's services and moves it forward one frame at a time. The
 * constructor goes from services to stage, layers, scenes and input, as the later parts take
 * references to earlier ones. After that, tick() delivers queued results, steps the clock and then
 * runs what depends on the new time.
 */
#include "platform/engine/platform.h"

#include <random>

namespace tolvex::platform {

// An asked seed of 0 counts too, since the optional is tested and not its value.
std::uint64_t launchSeed(std::optional<std::uint64_t> asked, bool played) {
    if (asked) {
        return *asked;
    }
    if (!played) {
        return kFixedSeed;
    }
    // Two 32-bit draws make the whole 64 bits (the device gives 32 at a time).
    std::random_device entropy;
    const std::uint64_t high = entropy();
    return (high << 32) ^ entropy();
}

Platform::Platform(PlatformSettings settings, const std::function<Backend(Platform&)>& makeBackend)
    : random(settings.seed), settings_(std::move(settings)),
      reachability_(log, settings_.reachabilityTimeout) {
    backend_ = makeBackend(*this);
    stage_ = std::make_unique<Stage>(*backend_.images, *backend_.text);
    scenesLayer_ = stage_->newGroup(*stage_);
    overlayLayer_ = stage_->newGroup(*stage_);
    top_ = stage_->newGroup(*stage_);
    scenesLayer_->name = "scenes";
    overlayLayer_->name = "overlays";
    top_->name = "top";
    scenes_ = std::make_unique<SceneManager>(*scenesLayer_, *overlayLayer_, transitions, timers, log);
    if (backend_.everythingHere) {
        scenes_->holdUntil(backend_.everythingHere, backend_.waitingForEverything);
    }
    input_ = std::make_unique<InputRouter>(*scenes_, *top_, clock, inputs, *backend_.system, screen_);
}

// Members are destroyed in reverse order of declaration, so without this reset input_ would go
// before the scenes that still remove their listeners through it.
Platform::~Platform() {
    // Scenes may hold sounds, timers and listeners of this platform: let them go first.
    scenes_.reset();
}

void Platform::setScreen(const ScreenArea& area) {
    screen_ = area;
    // A square area counts as not upright, and portrait_ starts false, so a first wide screen
    // calls no listener.
    const bool upright = area.bottom - area.top > area.right - area.left;
    if (upright != portrait_) {
        portrait_ = upright;
        turns.call(upright);
    }
}

void Platform::animate(Group& g) {
    for (const auto& c : g.children()) {
        if (c->kind() == Kind::Group) {
            animate(static_cast<Group&>(*c));
        } else if (c->kind() == Kind::Sprite) {
            static_cast<Sprite&>(*c).advance(kFrameTime);
        }
    }
}

void Platform::moveClockTo(std::int64_t frame) {
    const Millis before = clock.now();
    clock.moveTo(frame);
    // Negative when the clock goes back: from frame 90 to 30 it is -2000 ms, and a timer due in
    // 500 ms is still due in 500 ms.
    const Millis by = clock.now() - before;
    timers.shift(by);
    transitions.shift(by);
    input_->shiftTapMemory(by);
}

void Platform::tick() {
    events.drain();
    clock.step();
    timers.update();
    transitions.update();
    frames.call();
    animate(*stage_);
    backend_.audio->update(clock.now());
    input_->dropRemovedFocus();
    scenes_->releaseHeld();
    scenes_->collect();
    frameEnds.call();
    if (!ahead_.empty() && everythingHere()) {
        // Taken off the queue before it runs, so a piece may itself call prepareAhead(); what it
        // adds waits for a later frame.
        const auto piece = std::move(ahead_.front());
        ahead_.pop_front();
        piece();
    }
    gliding_ = settings_.drawn && settleGlides(*stage_);
}

void Platform::prepareAhead(std::function<void()> piece) {
    ahead_.push_back(std::move(piece));
}

void Platform::prepareText(const std::string& text, float size, bool bold) {
    if (backend_.prepareText) {
        backend_.prepareText(text, size, bold);
    }
}

void Platform::prepareImage(const std::string& asset) {
    if (backend_.prepareImage) {
        backend_.prepareImage(asset);
    }
}

} // namespace tolvex::platform
