#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tolvex::platform {

namespace {

// How far a finger may slide between press and release and still make a tap.
constexpr float kTapSlop = 20;
// The second tap of a double tap: this soon after, and this near, a tap that brought in another
// screen.
constexpr Millis kDoubleTapTime{300};
constexpr float kDoubleTapSlop = 30;

// Hit testing walks front to back; a listener-less object lets the tap through.
DisplayObject* findTapTarget(Group& g, float x, float y) {
    const auto& kids = g.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        DisplayObject& o = **it;
        if (!o.visible || o.alpha <= 0) {
            continue;
        }
        if (o.kind() == Kind::Group) {
            if (DisplayObject* hit = findTapTarget(static_cast<Group&>(o), x, y)) {
                return hit;
            }
            continue;
        }
        if ((o.listensForTouches() || o.kind() == Kind::Field) && o.answersTouchAt(x, y)) {
            return &o;
        }
    }
    return nullptr;
}

// A finger is wider than a small button: a touch beside one still takes it when it falls within a
// box of `side` x `side` about the button's centre and no other control lies nearer (and none under
// the point, which the exact test above has already given it). The grown boxes are never drawn.
struct NearTap {
    DisplayObject* target = nullptr;
    float distance = 0;
};
void findNearTap(Group& g, float x, float y, float side, NearTap& best) {
    for (const auto& child : g.children()) {
        DisplayObject& o = *child;
        if (!o.visible || o.alpha <= 0) {
            continue;
        }
        if (o.kind() == Kind::Group) {
            findNearTap(static_cast<Group&>(o), x, y, side, best);
            continue;
        }
        if ((!o.listensForTouches() && o.kind() != Kind::Field) || o.touchArea) {
            continue;
        }
        const WorldBox b = worldBox(o);
        const float halfW = std::max(b.w, side) / 2, halfH = std::max(b.h, side) / 2;
        if (std::abs(x - b.cx) > halfW || std::abs(y - b.cy) > halfH) {
            continue;
        }
        // How far the point lies outside the drawn box; later (front-most) ones win a tie.
        const float dx = std::max(0.0f, std::abs(x - b.cx) - b.w / 2);
        const float dy = std::max(0.0f, std::abs(y - b.cy) - b.h / 2);
        const float d = std::hypot(dx, dy);
        if (best.target == nullptr || d <= best.distance) {
            best = {&o, d};
        }
    }
}

} // namespace

DisplayObject* Platform::tapTarget(Group& root, float x, float y) const {
    if (DisplayObject* hit = findTapTarget(root, x, y)) {
        return hit;
    }
    if (!screen_) {
        return nullptr;
    }
    NearTap near;
    findNearTap(root, x, y, screen_->unitsOfPoints(kFingerPoints), near);
    return near.target;
}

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
    : random(settings.seed), settings_(std::move(settings)) {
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
}

Platform::~Platform() {
    // Scenes may hold sounds, timers and listeners of this platform: let them go first.
    scenes_.reset();
}

bool Platform::reachable(const std::string& host, int port) {
    const bool ok = probeTcp(host, port, settings_.reachabilityTimeout);
    // The player hears it in plain words, once when the network goes and once when it is back; the
    // debug console keeps only the game's own diagnostics.
    if (ok == offline_) {
        offline_ = !ok;
        log.tell(ok ? "the network is back"
                    : "no network connection: the game plays on offline, without advertisements");
    }
    return ok;
}

ListenerId Platform::addTouchListener(std::function<void(const TouchEvent&)> fn) {
    return touchFns_.add(std::move(fn));
}

void Platform::removeTouchListener(ListenerId id) {
    touchFns_.remove(id);
}

ListenerId Platform::addKeyListener(std::function<void(const std::string&, bool)> fn) {
    return keyFns_.add(std::move(fn));
}

void Platform::removeKeyListener(ListenerId id) {
    keyFns_.remove(id);
}

void Platform::interrupt() {
    inputs.call(InputEvent{.kind = InputEvent::Kind::Interruption});
    interruptionFns_.call();
}

ListenerId Platform::addInterruptionListener(std::function<void()> fn) {
    return interruptionFns_.add(std::move(fn));
}

void Platform::removeInterruptionListener(ListenerId id) {
    interruptionFns_.remove(id);
}

void Platform::setScreen(const ScreenArea& area) {
    screen_ = area;
    const bool upright = area.bottom - area.top > area.right - area.left;
    if (upright != portrait_) {
        portrait_ = upright;
        turns.call(upright);
    }
}

void Platform::key(const std::string& name, bool down) {
    inputs.call(InputEvent{.kind = InputEvent::Kind::Key, .key = name, .down = down});
    if (!top_->children().empty() || scenes_->overlay().has_value()) {
        return;
    }
    // Keys act on what the player sees: not on a scene that is still fading in behind another.
    if (!scenes_->currentIsShowing()) {
        return;
    }
    keyFns_.call(name, down);
}

bool Platform::releaseAt(Group& root, float x, float y, bool isTap) {
    DisplayObject* hit = tapTarget(root, x, y);
    if (hit == nullptr) {
        return false;
    }
    // The listener may remove its own object: keep it alive for the call.
    auto keep = hit->shared_from_this();
    if (hit->onRelease) {
        auto fn = hit->onRelease;
        fn();
        return true;
    }
    // A touch that slid here from elsewhere is no tap on what it ends over, but it stops there.
    if (!isTap) {
        return true;
    }
    if (hit->onTap) {
        auto fn = hit->onTap;
        fn();
    } else {
        setFocus(std::static_pointer_cast<TextField>(keep));
    }
    return true;
}

void Platform::touch(TouchPhase phase, float x, float y) {
    inputs.call(InputEvent{.kind = InputEvent::Kind::Touch, .phase = phase, .x = x, .y = y});
    const bool wasDown = touchDown_;
    if (phase == TouchPhase::Began) {
        touchDown_ = true;
        // A press on a screen not yet seen is no press on what later shows there.
        pressUnseen_ = !scenes_->currentIsShowing();
        pressScreen_ = pressContext();
        downX_ = x;
        downY_ = y;
    } else if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        touchDown_ = false;
    }

    // A finger still down when the screen changed under it (a held jump at the end of a run, an
    // advertisement that came up meanwhile) lifts off a screen it never pressed: no tap for it.
    const bool pressedHere = wasDown && pressScreen_ == pressContext();

    // The platform's own full-screen picture (the house advertisement) takes every touch.
    if (!top_->children().empty()) {
        if (phase == TouchPhase::Ended && pressedHere) {
            releaseAt(*top_, x, y, true);
        }
        return;
    }
    const bool modal = scenes_->overlayIsModal();
    const bool overlayClosing = scenes_->overlayClosing();
    // A scene not yet seen takes no touches: its controls come alive as it begins to show.
    const bool shown = scenes_->currentIsShowing();
    if (!modal && !overlayClosing && shown) {
        touchFns_.call(TouchEvent{phase, x, y});
    }
    if (phase != TouchPhase::Ended || !pressedHere) {
        return;
    }
    const bool isTap = std::abs(x - downX_) <= kTapSlop && std::abs(y - downY_) <= kTapSlop;
    // The rest of a double tap must not act on the screen that its first tap brought in (the menu
    // button of one screen may lie over the play button of the next).
    const double now = clock.now().count();
    if (isTap && lastTap_.changedScreen && Millis{now - lastTap_.ms} <= kDoubleTapTime &&
        std::abs(x - lastTap_.x) <= kDoubleTapSlop && std::abs(y - lastTap_.y) <= kDoubleTapSlop) {
        lastTap_.ms = now;
        return;
    }
    const std::string before = screenShown();
    routeRelease(x, y, isTap, modal, overlayClosing);
    if (isTap) {
        // A screen that rebuilds itself (the shop after a purchase) is still the same screen.
        lastTap_ = {now, x, y, screenShown() != before};
    }
}

std::string Platform::screenShown() const {
    return scenes_->current() + "/" + scenes_->overlay().value_or("");
}

std::string Platform::pressContext() const {
    return screenShown() + (top_->children().empty() ? "" : "/advertisement");
}

void Platform::routeRelease(float x, float y, bool isTap, bool modal, bool overlayClosing) {
    // Only the scene shown and its overlay take taps, already while they fade in (as the run's touch
    // control does) but not before the player can see them; a scene fading out can start nothing.
    if (Group* ov = scenes_->overlayView()) {
        if (overlayClosing) {
            return;
        }
        if (releaseAt(*ov, x, y, isTap) || modal) {
            return;
        }
    }
    if (Group* view = scenes_->currentView();
        view != nullptr && scenes_->currentIsShowing() && !pressUnseen_) {
        releaseAt(*view, x, y, isTap);
    }
}

void Platform::setFocus(const FieldPtr& field) {
    FieldPtr old = focus_.lock();
    if (old == field) {
        return;
    }
    focus_ = field;
    if (old) {
        old->endEditing();
    }
    backend_.system->setTextInputActive(field != nullptr);
    if (field) {
        field->beginEditing();
    }
}

FieldPtr Platform::liveFocus() const {
    FieldPtr f = focus_.lock();
    return f && !f->isRemoved() ? f : nullptr;
}

void Platform::typeText(const std::string& utf8) {
    if (const FieldPtr f = liveFocus()) {
        f->type(utf8);
    }
}

void Platform::keyBackspace() {
    if (const FieldPtr f = liveFocus()) {
        f->backspace();
    }
}

void Platform::keyReturn() {
    if (const FieldPtr f = liveFocus()) {
        f->submit();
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
    const Millis by = clock.now() - before;
    timers.shift(by);
    transitions.shift(by);
    lastTap_.ms += by.count();
}

void Platform::tick() {
    events.drain();
    clock.step();
    timers.update();
    transitions.update();
    frames.call();
    animate(*stage_);
    backend_.audio->update(clock.now());
    if (FieldPtr f = focus_.lock(); f && f->isRemoved()) {
        focus_.reset();
        backend_.system->setTextInputActive(false);
    }
    scenes_->releaseHeld();
    scenes_->collect();
    frameEnds.call();
    if (!ahead_.empty() && everythingHere()) {
        const auto piece = std::move(ahead_.front());
        ahead_.pop_front();
        piece();
    }
    gliding_ = settings_.drawn && settleGlides(*stage_);
}

void Platform::prepareAhead(std::function<void()> piece) {
    ahead_.push_back(std::move(piece));
}

void Platform::prepareImage(const std::string& asset) {
    if (backend_.prepareImage) {
        backend_.prepareImage(asset);
    }
}

} // namespace tolvex::platform
