#include "platform/engine/scene_manager.h"

#include "platform/engine/clock.h"

namespace tolvex::platform {

namespace {
constexpr float kContentCentreX = kContentWidth / 2;
}

void SceneManager::registerScene(const std::string& name, SceneFactory factory) {
    factories_[name] = std::move(factory);
}

std::vector<std::string> SceneManager::registeredNames() const {
    std::vector<std::string> names;
    for (const auto& entry : factories_) {
        names.push_back(entry.first);
    }
    return names;
}

SceneManager::Loaded& SceneManager::load(const std::string& name) {
    auto it = loaded_.find(name);
    if (it == loaded_.end()) {
        Loaded l;
        l.scene = factories_.at(name)();
        it = loaded_.emplace(name, std::move(l)).first;
    }
    return it->second;
}

bool SceneManager::hasView(const std::string& name) const {
    auto it = loaded_.find(name);
    return it != loaded_.end() && it->second.view != nullptr;
}

Scene* SceneManager::scene(const std::string& name) const {
    if (overlay_ && overlayName_ == name) {
        return overlay_->scene.get();
    }
    auto it = loaded_.find(name);
    return it == loaded_.end() ? nullptr : it->second.scene.get();
}

std::optional<std::string> SceneManager::overlay() const {
    if (!overlay_) {
        return std::nullopt;
    }
    return overlayName_;
}

Group* SceneManager::currentView() const {
    auto it = loaded_.find(current_);
    return it == loaded_.end() ? nullptr : it->second.view.get();
}

Group* SceneManager::overlayView() const {
    return overlay_ ? overlay_->view.get() : nullptr;
}

bool SceneManager::known(const std::string& name) const {
    if (isRegistered(name)) {
        return true;
    }
    log_.line("scene manager: no scene is registered as \"" + name + "\"");
    return false;
}

void SceneManager::gotoScene(const std::string& name, Effect effect, Millis time) {
    if (!known(name)) {
        return;
    }
    if (changing_ > 0) {
        // The effect under way finishes first; then the latest request is carried out.
        pending_.clear();
        pending_.push_back([this, name, effect, time] { gotoScene(name, effect, time); });
        return;
    }
    if (name == current_) {
        return;
    }
    if (ready_ && !current_.empty() && !ready_()) {
        const bool first = held_ == nullptr;
        held_ = [this, name, effect, time] { gotoScene(name, effect, time); };
        if (first && waiting_) {
            waiting_(true);
        }
        return;
    }
    // Leaving a scene takes its overlay away with it, without telling the scene beneath.
    if (overlay_) {
        fadingOut_.push_back(dropOverlay());
    }
    const std::string from = current_;
    GroupPtr fromView;
    if (auto it = loaded_.find(from); it != loaded_.end()) {
        fromView = it->second.view;
    }

    enteredWith_ = effect;
    Loaded& to = load(name);
    const bool created = to.view == nullptr;
    if (created) {
        to.view = std::make_shared<Group>();
        layer_.insert(to.view);
    }
    GroupPtr toView = to.view;
    toView->toFront();
    toView->visible = true;
    toView->alpha = 1;
    toView->xScale = 1;
    toView->x = 0;
    Scene* toScene = to.scene.get();
    // While it is built and entered, "every other scene" means every scene but this one, the
    // scene being left included.
    building_ = name;
    if (created) {
        toScene->create(*toView);
    }
    if (!from.empty()) {
        if (Scene* s = scene(from)) {
            s->exit();
        }
    }
    current_ = name;
    toScene->enter(*toView);
    building_.clear();

    blend(fromView, toView, effect, time, [fromView] {
        if (fromView) {
            // A scene that stays loaded keeps its display, hidden, ready to be shown again.
            fromView->visible = false;
            fromView->alpha = 1;
            fromView->xScale = 1;
            fromView->x = 0;
        }
    });
}

void SceneManager::blend(const GroupPtr& from, const GroupPtr& to, Effect effect, Millis time,
                         std::function<void()> done) {
    const bool hasFrom = from && !from->isRemoved() && from.get() != to.get();
    if (effect == Effect::None || time <= Millis{0}) {
        if (from) {
            done();
        }
        return;
    }
    ++changing_;
    auto finish = [this, done = std::move(done)] {
        currentHidden_ = false;
        done();
        --changing_;
        runPending();
    };
    // Where a view's own display was discarded meanwhile, the picture still fades out.
    const Millis half = time / 2;
    switch (effect) {
    case Effect::CrossFade:
        if (to) {
            to->alpha = 0;
            transitions_.to(to, {.alpha = 1.0f}, time);
        }
        if (hasFrom) {
            transitions_.to(from, {.alpha = 0.0f}, time);
        }
        timers_.after(time, finish);
        break;
    case Effect::Fade:
    case Effect::FlipFade: {
        // Out with the old picture in the first half, in with the new one in the second; the flip
        // also squeezes each picture to the screen's centre line and opens the new one from it.
        // Until its half begins the new scene cannot be seen, so it takes nothing from the player.
        const bool flip = effect == Effect::FlipFade;
        currentHidden_ = true;
        timers_.after(half, [this] { currentHidden_ = false; });
        if (to) {
            to->alpha = 0;
            if (flip) {
                to->xScale = 0;
                to->x = kContentCentreX;
            }
            TweenTo in{.alpha = 1.0f};
            if (flip) {
                in.x = 0.0f;
                in.xScale = 1.0f;
            }
            transitions_.to(to, in, half, half);
        }
        if (hasFrom) {
            TweenTo out{.alpha = 0.0f};
            if (flip) {
                out.x = kContentCentreX;
                out.xScale = 0.0f;
            }
            transitions_.to(from, out, half);
        }
        timers_.after(time, finish);
        break;
    }
    case Effect::None:
        break;
    }
}

void SceneManager::runPending() {
    if (changing_ > 0 || pending_.empty()) {
        return;
    }
    auto next = std::move(pending_);
    pending_.clear();
    for (auto& fn : next) {
        fn();
    }
}

void SceneManager::showOverlay(const std::string& name, Effect effect, bool modal, Millis time) {
    if (overlay_ || !known(name)) {
        return;
    }
    Loaded l;
    l.scene = factories_.at(name)();
    l.view = std::make_shared<Group>();
    overlayLayer_.insert(l.view);
    overlay_ = std::move(l);
    overlayName_ = name;
    overlayModal_ = modal;
    overlayClosing_ = false;
    GroupPtr view = overlay_->view;
    overlay_->scene->create(*view);
    overlay_->scene->enter(*view);
    if (effect != Effect::None && time > Millis{0}) {
        ++changing_;
        view->alpha = 0;
        transitions_.to(view, {.alpha = 1.0f}, time);
        timers_.after(time, [this] {
            --changing_;
            runPending();
        });
    }
}

void SceneManager::hideOverlay(Effect effect, Millis time) {
    if (!overlay_ || overlayClosing_) {
        return;
    }
    overlayClosing_ = true;
    GroupPtr view = overlay_->view;
    auto close = [this, view] {
        if (!overlay_ || overlay_->view != view) {
            return;
        }
        dropOverlay();
        if (Scene* beneath = scene(current_)) {
            beneath->overlayEnded();
        }
    };
    if (effect == Effect::None || time <= Millis{0}) {
        close();
        return;
    }
    ++changing_;
    // Closed while still fading in: the way out starts from where the way in got to.
    transitions_.cancelAll(view.get());
    TweenTo out{.alpha = 0.0f};
    if (effect == Effect::FlipFade) {
        out.x = kContentCentreX;
        out.xScale = 0.0f;
    }
    transitions_.to(view, out, time);
    timers_.after(time, [this, close] {
        close();
        --changing_;
        runPending();
    });
}

GroupPtr SceneManager::dropOverlay() {
    overlay_->scene->exit();
    overlay_->scene->destroy();
    GroupPtr view = overlay_->view;
    view->removeSelf();
    graveyard_.push_back(std::move(overlay_->scene));
    overlay_.reset();
    overlayClosing_ = false;
    return view;
}

void SceneManager::discard(const std::string& name, bool forget) {
    auto it = loaded_.find(name);
    if (it == loaded_.end()) {
        return;
    }
    Loaded& l = it->second;
    if (l.view) {
        l.scene->destroy();
        // A view still fading out (or about to) stays on screen until its effect ends; nothing
        // can tap it.
        if (l.view->visible && (changing_ > 0 || !building_.empty())) {
            fadingOut_.push_back(l.view);
        } else {
            l.view->removeSelf();
        }
        l.view.reset();
    }
    if (forget) {
        graveyard_.push_back(std::move(l.scene));
        loaded_.erase(it);
    }
}

void SceneManager::discardOthers() {
    std::vector<std::string> names;
    const std::string& keep = building_.empty() ? current_ : building_;
    for (const auto& kv : loaded_) {
        if (kv.first != keep) {
            names.push_back(kv.first);
        }
    }
    // A discarded scene's state dies with its display: it is built anew from its object next time.
    for (const auto& n : names) {
        discard(n, true);
    }
}

void SceneManager::unload(const std::string& name) {
    if (name != current_) {
        discard(name, true);
    }
}

void SceneManager::collect() {
    graveyard_.clear();
    if (changing_ == 0) {
        for (auto& v : fadingOut_) {
            v->removeSelf();
        }
        fadingOut_.clear();
    }
}

void SceneManager::holdUntil(std::function<bool()> ready, std::function<void(bool)> waiting) {
    ready_ = std::move(ready);
    waiting_ = std::move(waiting);
}

void SceneManager::releaseHeld() {
    if (!held_ || !ready_()) {
        return;
    }
    const auto go = std::move(held_);
    held_ = nullptr;
    if (waiting_) {
        waiting_(false);
    }
    go();
}

} // namespace tolvex::platform
