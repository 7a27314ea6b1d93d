#pragma once

#include "platform/engine/clock.h"
#include "platform/engine/display.h"
#include "platform/engine/event_queue.h"
#include "platform/engine/input_router.h"
#include "platform/engine/log.h"
#include "platform/engine/net.h"
#include "platform/engine/random.h"
#include "platform/engine/reachability.h"
#include "platform/engine/scene_manager.h"
#include "platform/engine/screen.h"
#include "platform/engine/services.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

/// The seed of the game's one generator when no launch asks for one: scripts, tests and benchmarks
/// replay from it.
inline constexpr std::uint64_t kFixedSeed = 1;

/// The seed a launch starts from: the one asked for (`--seed`); else, for a game a person plays (the
/// window, the page), a fresh one from the system's entropy, so each launch lays another course;
/// else (the headless driver) `kFixedSeed`, so a script plays the same every time.
std::uint64_t launchSeed(std::optional<std::uint64_t> asked, bool played);

/// Settings the platform needs from the command line or the environment.
struct PlatformSettings {
    std::filesystem::path dataDir;
    std::filesystem::path resourceDir;
    std::uint64_t seed = kFixedSeed;
    /// Runs as in the development simulator (no advertisements).
    bool simulator = false;
    std::chrono::milliseconds reachabilityTimeout{1500};
    /// Whether frames are drawn at all: a game no one sees (the score service's replays) keeps no
    /// positions for drawing between the steps, which nothing but drawing reads.
    bool drawn = true;
};

/// What a backend supplies: the media services. The platform owns them.
struct Backend {
    std::unique_ptr<ImageSizer> images;
    std::unique_ptr<TextMeasurer> text;
    std::unique_ptr<Audio> audio;
    std::unique_ptr<Http> http;
    std::unique_ptr<Ads> ads;
    std::unique_ptr<System> system;
    /// Decodes a picture (an asset) and makes it ready to draw, before it is first shown; empty
    /// where nothing is drawn (headless).
    std::function<void(const std::string& asset)> prepareImage;
    /// Opens the font of `size` (content units) and `bold` at the pixel size it is drawn at, and
    /// draws `text` in it once, so that its letters are ready; empty where nothing is drawn.
    std::function<void(const std::string& text, float size, bool bold)> prepareText;
    /// Whether every file of the game is here: the page starts with the menu's files and gets the
    /// rest meanwhile. Empty where everything is there from the start (the desktop, headless).
    std::function<bool()> everythingHere;
    /// Told true when a screen starts to wait for the rest of the files, false when it goes on.
    std::function<void(bool waiting)> waitingForEverything;
};

/// The game's engine: one object handed to every scene. Game code reaches the clock, timers,
/// transitions, randomness, the display tree, touches, scenes and every service through it, and
/// never talks to SDL, curl, files or the network itself.
class Platform {
public:
    /// `makeBackend` builds the services; it may keep references to the platform's log, event
    /// queue and clock, which exist by then.
    Platform(PlatformSettings settings, const std::function<Backend(Platform&)>& makeBackend);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    const PlatformSettings& settings() const { return settings_; }

    Clock clock;
    Timers timers{clock};
    Transitions transitions{clock};
    /// A line the menu shows while the player's progress cannot be kept ("" while it can): set by
    /// the game's store, or by the page when the browser refuses storage.
    std::string storageNotice;
    FrameListeners frames;
    Random random;
    Log log;
    EventQueue events;
    /// Hear every touch and key as it arrives, before it is routed (the run recorder listens).
    Listeners<const InputEvent&> inputs;
    /// Called once at the very end of each frame, when all of the frame's work is done.
    FrameListeners frameEnds;

    Stage& stage() { return *stage_; }
    SceneManager& scenes() { return *scenes_; }
    /// The layer above every scene and overlay, for the platform's own full-screen pictures.
    Group& topLayer() { return *top_; }

    Audio& audio() { return *backend_.audio; }
    Http& http() { return *backend_.http; }
    Ads& ads() { return *backend_.ads; }
    System& system() { return *backend_.system; }
    ImageSizer& images() { return *backend_.images; }
    /// Whether every file of the game is here (see Backend::everythingHere). Until then every change
    /// of scene after the first waits, and so does the work prepared ahead.
    bool everythingHere() const { return !backend_.everythingHere || backend_.everythingHere(); }
    /// Whether every file is here and every piece of work given to prepareAhead is done: the page
    /// is as idle as a still screen gets.
    bool preparedAhead() const { return ahead_.empty() && everythingHere(); }

    /// The reachability test: a TCP connection to host:port within the configured time-out. A
    /// change between reachable and not is logged in words a player understands.
    bool reachable(const std::string& host, int port) { return reachability_.reachable(host, port); }

    /// Screen-wide touch listeners: every touch, in every phase, unless a modal overlay is shown.
    ListenerId addTouchListener(std::function<void(const TouchEvent&)> fn) {
        return input_->addTouchListener(std::move(fn));
    }
    void removeTouchListener(ListenerId id) { input_->removeTouchListener(id); }

    /// Keys of a desktop keyboard, by name ("space", "up", "p", ...), pressed or released.
    ListenerId addKeyListener(std::function<void(const std::string& key, bool down)> fn) {
        return input_->addKeyListener(std::move(fn));
    }
    void removeKeyListener(ListenerId id) { input_->removeKeyListener(id); }
    void key(const std::string& name, bool down) { input_->key(name, down); }
    /// True while some screen listens for keys (a run does).
    bool keysHeard() const { return input_->keysHeard(); }

    /// The backend's notice that the player was taken away from the game: the window lost its focus
    /// or was minimised or hidden, the page was hidden or left, the sound went to another application.
    /// A run pauses under its pause overlay; every other screen stays as it is.
    void interrupt() { input_->interrupt(); }
    ListenerId addInterruptionListener(std::function<void()> fn) {
        return input_->addInterruptionListener(std::move(fn));
    }
    void removeInterruptionListener(ListenerId id) { input_->removeInterruptionListener(id); }

    /// Whether the device screen (`screen()`) is taller than wide.
    bool portrait() const { return portrait_; }
    Listeners<bool> turns;

    /// Input from the backend or the driver, in content units.
    void touch(TouchPhase phase, float x, float y) { input_->touch(phase, x, y); }
    /// Typing into the focused text field.
    void typeText(const std::string& utf8) { input_->typeText(utf8); }
    void keyBackspace() { input_->keyBackspace(); }
    void keyReturn() { input_->keyReturn(); }
    /// Moves the keyboard focus to `field` (null: no field); the fields hear Ended and Began.
    void setFocus(const FieldPtr& field) { input_->setFocus(field); }
    FieldPtr focused() const { return input_->focused(); }

    /// Moves the clock to `frame`; pending timers, transitions and the double-tap memory keep
    /// their distance from the present. A recorded run is started at its own frame this way.
    void moveClockTo(std::int64_t frame);
    /// The device screen the game is shown on, as its backend last told it (the window and the page
    /// at every picture, the headless driver from `--screen`); none until then. Without one, every
    /// screen keeps to the content area: the course lets go at its left edge, the controls stay
    /// where the layout puts them, and taps reach only what is drawn under them.
    const std::optional<ScreenArea>& screen() const { return screen_; }
    /// A screen taller than wide is a phone held upright: `turns` hears each change between the two
    /// (true: now upright).
    void setScreen(const ScreenArea& area);

    /// How wide a control answers a finger at least, in points: 44 CSS pixels on a phone's page,
    /// about 7 mm.
    static constexpr float kFingerPoints = InputRouter::kFingerPoints;
    /// What the end of a touch at (x, y) in `root` goes to: the front-most listening object under
    /// the point, or else, on a known screen, the nearest one whose box of `kFingerPoints` about its
    /// centre holds the point; null if none.
    DisplayObject* tapTarget(Group& root, float x, float y) const { return input_->tapTarget(root, x, y); }

    TapMemory tapMemory() const { return input_->tapMemory(); }
    void setTapMemory(const TapMemory& m) { input_->setTapMemory(m); }

    /// Work done ahead of the moment it is needed, one piece at the end of each frame (the run's
    /// pictures decoded and its sounds loaded while the menu stands idle), so that no screen has to
    /// wait for it on its first frame. Pieces run in the order they were given, once every file of
    /// the game is here.
    void prepareAhead(std::function<void()> piece);
    /// A piece that makes `asset` ready to draw, where the backend draws.
    void prepareImage(const std::string& asset);
    /// A piece that makes the letters of `text` ready to draw at `size`, where the backend draws.
    void prepareText(const std::string& text, float size, bool bold);

    /// One frame: deliver background results, advance the clock by 1000/30 ms, fire timers,
    /// move transitions, run the frame listeners, advance animations and audio.
    void tick();
    /// True when the last frame moved something that glides (DisplayObject::glides): a backend then
    /// draws at every refresh of the display until the next frame, not only at the frames.
    bool gliding() const { return gliding_; }

private:
    void animate(Group& g);

    PlatformSettings settings_;
    Backend backend_;
    std::unique_ptr<Stage> stage_;
    GroupPtr scenesLayer_;
    GroupPtr overlayLayer_;
    GroupPtr top_;
    std::unique_ptr<SceneManager> scenes_;
    std::deque<std::function<void()>> ahead_;
    bool portrait_ = false;
    bool gliding_ = false;
    std::optional<ScreenArea> screen_;
    Reachability reachability_;
    // Made once the scenes are: it routes to them. Outlives them, as they remove their listeners.
    std::unique_ptr<InputRouter> input_;
};

} // namespace tolvex::platform
