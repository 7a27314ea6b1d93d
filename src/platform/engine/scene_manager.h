#pragma once

#include "platform/engine/display.h"
#include "platform/engine/log.h"
#include "platform/engine/millis.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

class Transitions;
class Timers;

/// One screen of the game. The manager calls these steps, always in this order for a visit:
/// `create` (only when the scene has no display), `enter` (every time it is shown), `exit` (when
/// another scene replaces it), `destroy` (when its display is discarded). `overlayEnded` tells the
/// scene that an overlay it lay under has closed.
class Scene {
public:
    virtual ~Scene() = default;
    virtual void create(Group& /*view*/) {}
    virtual void enter(Group& /*view*/) {}
    virtual void exit() {}
    virtual void destroy() {}
    virtual void overlayEnded() {}
};

enum class Effect { None, Fade, CrossFade, FlipFade };

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

/// Shows one scene at a time, by name, and at most one overlay over it.
///
/// A change of scene is done at once: the new scene is loaded (its object made) if needed, created
/// if it has no display, the old one exits and the new one enters; only the picture then blends
/// over the effect's time. A request made while an effect is still playing waits until it ends.
/// Discarding a scene runs its `destroy` step at once; its object and display are freed at the
/// next safe point, so a scene may discard the one whose code is running.
class SceneManager {
public:
    SceneManager(Group& layer, Group& overlayLayer, Transitions& transitions, Timers& timers, Log& log)
        : layer_(layer), overlayLayer_(overlayLayer), transitions_(transitions), timers_(timers), log_(log) {}

    static constexpr Millis kEffectTime{400};

    void registerScene(const std::string& name, SceneFactory factory);
    bool isRegistered(const std::string& name) const { return factories_.count(name) != 0; }
    std::vector<std::string> registeredNames() const;

    /// Goes to `name`; going to the scene already shown does nothing.
    void gotoScene(const std::string& name, Effect effect = Effect::None, Millis time = kEffectTime);
    /// Lays `name` over the current scene, at once even while an effect plays; refused while another
    /// overlay is shown. A modal overlay takes every touch while shown.
    void showOverlay(const std::string& name, Effect effect = Effect::Fade, bool modal = true,
                     Millis time = kEffectTime);
    /// Closes the overlay; when its effect has played, the scene beneath is told (`overlayEnded`).
    void hideOverlay(Effect effect = Effect::FlipFade, Millis time = kEffectTime);

    /// Discards the displays of every scene but the one shown (running their destroy steps).
    void discardOthers();
    /// Discards the scene's display and forgets the scene, so that it is loaded afresh next time.
    void unload(const std::string& name);

    /// Name of the scene shown, "" before the first.
    const std::string& current() const { return current_; }
    /// Name of the overlay shown, or nothing.
    std::optional<std::string> overlay() const;
    bool overlayIsModal() const { return overlay_.has_value() && overlayModal_; }
    /// True from the moment the overlay is asked to close until it has closed.
    bool overlayClosing() const { return overlay_.has_value() && overlayClosing_; }
    /// True while a scene change or overlay effect is playing.
    bool isChanging() const { return changing_ > 0; }
    /// The display of the shown scene and of the overlay (null when none): the only ones that take taps.
    Group* currentView() const;
    /// Whether the player can see the shown scene yet: false during the first half of a fade (or
    /// flip-fade) into it, while the screen being left fades out, and true from its fade-in on.
    /// A scene that cannot be seen takes no taps, touches or keys.
    bool currentIsShowing() const { return !currentHidden_; }
    /// The effect the shown scene was entered with (known already while it is being created).
    Effect enteredWith() const { return enteredWith_; }
    Group* overlayView() const;
    /// Whether the scene is loaded (its object exists) and whether it has a display.
    bool isLoaded(const std::string& name) const { return loaded_.count(name) != 0; }
    bool hasView(const std::string& name) const;
    /// Scene object by name, for tests and the driver's dump; null if not loaded.
    Scene* scene(const std::string& name) const;

    /// Frees what discarded scenes left behind. Called by the platform between events.
    void collect();

    /// Holds every change of scene after the first (the menu, drawn from the files that come
    /// first) while `ready` says some of the game's files are still on their way; `waiting` hears
    /// true when a change starts to wait and false when it goes on. Only the latest change waits.
    void holdUntil(std::function<bool()> ready, std::function<void(bool)> waiting);
    /// Carries out the change that waits, once everything is here. Called by the platform each frame.
    void releaseHeld();
    /// True while a change of scene waits for the rest of the files.
    bool holding() const { return held_ != nullptr; }

private:
    struct Loaded {
        std::unique_ptr<Scene> scene;
        GroupPtr view;
    };
    Loaded& load(const std::string& name);
    void discard(const std::string& name, bool forget);
    // Takes the overlay away at once (its exit and destroy steps, its display off the screen) and
    // hands back that display.
    GroupPtr dropOverlay();
    void blend(const GroupPtr& from, const GroupPtr& to, Effect effect, Millis time,
               std::function<void()> done);
    void runPending();
    // False, with a log line, for a name no scene is registered as: the request is then ignored
    // and the screen stays as it is, rather than turning to an empty black scene.
    bool known(const std::string& name) const;

    Group& layer_;
    Group& overlayLayer_;
    Transitions& transitions_;
    Timers& timers_;
    Log& log_;
    std::map<std::string, SceneFactory> factories_;
    std::map<std::string, Loaded> loaded_;
    std::string current_;
    std::string building_;
    std::optional<Loaded> overlay_;
    std::string overlayName_;
    bool overlayModal_ = true;
    bool overlayClosing_ = false;
    int changing_ = 0;
    bool currentHidden_ = false;
    Effect enteredWith_ = Effect::None;
    std::vector<std::function<void()>> pending_;
    std::function<bool()> ready_;
    std::function<void(bool)> waiting_;
    std::function<void()> held_;
    std::vector<std::unique_ptr<Scene>> graveyard_;
    std::vector<GroupPtr> fadingOut_;
};

} // namespace tolvex::platform
