#pragma once

#include "platform/engine/clock.h"
#include "platform/engine/display.h"
#include "platform/engine/scene_manager.h"
#include "platform/engine/screen.h"
#include "platform/engine/services.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvex::platform {

enum class TouchPhase { Began, Moved, Ended, Cancelled };

struct TouchEvent {
    TouchPhase phase;
    float x, y; // content units
};

/// One touch or key as the backend or the driver hands it to the platform, before it is routed; or
/// an interruption (the game went out of the player's sight or hearing), which a run answers as its
/// pause button, so a recorded run keeps it among its inputs.
struct InputEvent {
    enum class Kind { Touch, Key, Interruption };
    Kind kind = Kind::Touch;
    TouchPhase phase = TouchPhase::Began;
    float x = 0, y = 0;
    std::string key;
    bool down = false;
};

/// What the platform remembers of the last tap, to drop the rest of a double tap.
struct TapMemory {
    double ms = 0;
    float x = 0, y = 0;
    bool changedScreen = false;
};

/// Where every touch, key and typed character goes, behind `Platform`: the screen-wide listeners
/// (a run's), the control a tap ends on (the front-most listening object under the point, or on a
/// known screen the nearest within a finger's reach), the keys while the scene shown is seen, and
/// the focused text field. Every input is heard first by `inputs` (the recorder), before it is
/// routed. The platform's top layer (the house advertisement) takes every touch while it shows; a
/// modal overlay takes every touch and key.
class InputRouter {
public:
    /// `screen` is the platform's device screen (none: taps reach only what is drawn under them);
    /// `system` is told when a text field gains or loses the keyboard.
    InputRouter(SceneManager& scenes, Group& top, const Clock& clock, Listeners<const InputEvent&>& inputs,
                System& system, const std::optional<ScreenArea>& screen);

    ListenerId addTouchListener(std::function<void(const TouchEvent&)> fn) {
        return touchFns_.add(std::move(fn));
    }
    void removeTouchListener(ListenerId id) { touchFns_.remove(id); }
    ListenerId addKeyListener(std::function<void(const std::string& key, bool down)> fn) {
        return keyFns_.add(std::move(fn));
    }
    void removeKeyListener(ListenerId id) { keyFns_.remove(id); }
    bool keysHeard() const { return keyFns_.size() > 0; }
    ListenerId addInterruptionListener(std::function<void()> fn) {
        return interruptionFns_.add(std::move(fn));
    }
    void removeInterruptionListener(ListenerId id) { interruptionFns_.remove(id); }

    void touch(TouchPhase phase, float x, float y);
    void key(const std::string& name, bool down);
    void interrupt();
    void typeText(const std::string& utf8);
    void keyBackspace();
    void keyReturn();
    void setFocus(const FieldPtr& field);
    FieldPtr focused() const { return focus_.lock(); }
    /// At the end of a frame: a focused field removed meanwhile gives the keyboard back.
    void dropRemovedFocus();

    /// How wide a control answers a finger at least, in points: 44 CSS pixels on a phone's page,
    /// about 7 mm.
    static constexpr float kFingerPoints = 44;
    DisplayObject* tapTarget(Group& root, float x, float y) const;

    TapMemory tapMemory() const { return lastTap_; }
    void setTapMemory(const TapMemory& m) { lastTap_ = m; }
    /// The clock moved by `by`: the last tap keeps its distance from the present.
    void shiftTapMemory(Millis by) { lastTap_.ms += by.count(); }

private:
    // Hands the end of a touch to the front-most listening object under the point; false if none.
    bool releaseAt(Group& root, float x, float y, bool isTap);
    // The focused field, unless it has been removed since.
    FieldPtr liveFocus() const;
    // The scene shown and its overlay, as one name.
    std::string screenShown() const;
    // What a press lands on: the screen shown, and the advertisement if one covers it.
    std::string pressContext() const;
    // The end of a touch to the overlay, or through it to the scene shown.
    void routeRelease(float x, float y, bool isTap, bool modal, bool overlayClosing);

    SceneManager& scenes_;
    Group& top_;
    const Clock& clock_;
    Listeners<const InputEvent&>& inputs_;
    System& system_;
    const std::optional<ScreenArea>& screen_;
    Listeners<const TouchEvent&> touchFns_;
    Listeners<const std::string&, bool> keyFns_;
    Listeners<> interruptionFns_;
    std::weak_ptr<TextField> focus_;
    bool touchDown_ = false;
    bool pressUnseen_ = false; // the touch began while the scene shown could not be seen yet
    std::string pressScreen_;  // what the touch under way began on
    float downX_ = 0, downY_ = 0;
    TapMemory lastTap_;
};

} // namespace tolvex::platform
