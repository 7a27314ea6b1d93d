#include "platform/platform.h"

#include <cmath>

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
        if ((o.listensForTouches() || o.kind() == Kind::Field) && o.containsContentPoint(x, y)) {
            return &o;
        }
    }
    return nullptr;
}

} // namespace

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
    DisplayObject* hit = findTapTarget(root, x, y);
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
    scenes_->collect();
    frameEnds.call();
    gliding_ = settleGlides(*stage_);
}

} // namespace tolvex::platform
