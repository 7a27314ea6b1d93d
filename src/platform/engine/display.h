#pragma once

#include "platform/engine/millis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

/// The content area every screen lays out on.
inline constexpr float kContentWidth = 480;
inline constexpr float kContentHeight = 320;
/// The longest move in one step that is drawn as motion: six times what the fastest hero runs or
/// falls in a step, a quarter of the content area's width. A longer one (a parallax layer wrapping
/// round, a new place) is drawn at once rather than streaking across the screen.
inline constexpr float kLongestGlide = kContentWidth / 4;

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

enum class Kind { Group, Image, Text, Sprite, Field };

class Group;
class Stage;
class TextMeasurer;

/// The base of everything drawn. Positions are in the parent's units (content units for objects
/// in a screen), y grows downward, and (x, y) is where the anchor sits: the centre unless the
/// anchor was moved. Rotation is in degrees, clockwise, about the anchor.
class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    explicit DisplayObject(Kind kind) : kind_(kind) {}
    virtual ~DisplayObject() = default;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Kind kind() const { return kind_; }

    float x = 0, y = 0;
    float alpha = 1;
    float rotation = 0;
    float xScale = 1, yScale = 1;
    bool visible = true;
    /// A name for the driver's dump and for debugging; not used by drawing.
    std::string name;

    /// Drawn gliding, between two of the game's steps, from where the step before left it to where
    /// it is now, so that what moves at every step (the world, the hero, the parallax layers) moves
    /// at every refresh of a display faster than the steps. Its rules keep (x, y): taps, the dump
    /// and everything the game reads see where the steps put it. A move longer than
    /// kLongestGlide in one step (a layer's wrap) is a jump, drawn at once; so is the first step
    /// after the object was put in its place in the tree.
    bool glides = false;
    /// Where it is drawn a part `between` (0 to 1) of the time from its last step to the next: exactly
    /// (x, y) at 1 and for an object that does not glide.
    float drawnX(float between) const { return glidePosition(x, fromX_, between); }
    float drawnY(float between) const { return glidePosition(y, fromY_, between); }

    /// Size in content units (before scale). Groups have none of their own.
    float width() const { return width_; }
    float height() const { return height_; }
    /// Resizes about the anchor: the anchor point stays where it is.
    void setSize(float w, float h);

    float anchorX() const { return anchorX_; }
    float anchorY() const { return anchorY_; }
    /// Moves the anchor (0 = left/top, 1 = right/bottom) without moving the object on screen.
    void setAnchor(float ax, float ay);

    /// Left and top edges in the parent's units (ignoring rotation and scale).
    float left() const { return x - anchorX_ * width_ * xScale; }
    float top() const { return y - anchorY_ * height_ * yScale; }
    /// Places the object by its top-left corner.
    void setTopLeft(float l, float t);

    Group* parent() const { return parent_; }
    /// Detaches the object from its parent. Pending timers, transitions or callbacks that still
    /// name it then do nothing.
    void removeSelf();
    /// True once removed, or when any ancestor is no longer on the stage.
    bool isRemoved() const;
    /// Drawn in front of its siblings from now on.
    void toFront();

    /// A tap (a touch that begins and ends on the object) calls this; the front-most visible
    /// object with a listener under the point takes the tap, objects without one let it through.
    std::function<void()> onTap;
    /// Like `onTap`, but for the end of any touch over the object, wherever the touch began: a
    /// touch handler that acts on the release.
    std::function<void()> onRelease;

    bool listensForTouches() const { return onTap || onRelease; }

    /// Where a control answers touches instead of its drawn rectangle, in its parent's units: a
    /// control that must answer the same touches on every screen, whatever its place on this one, and
    /// grows no further for a finger.
    struct TouchArea {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    std::optional<TouchArea> touchArea;
    /// True when a touch at the content point reaches the object: within its touch area if it has
    /// one, else within its drawn rectangle.
    bool answersTouchAt(float cx, float cy) const;

    /// Effective opacity: this object's alpha times its ancestors'.
    float worldAlpha() const;
    /// Converts a point in this object's parent's units to content units.
    void parentToContent(float px, float py, float& cx, float& cy) const;
    /// True when the content point lies inside the object's drawn rectangle.
    bool containsContentPoint(float cx, float cy) const;

protected:
    float width_ = 0, height_ = 0;
    float anchorX_ = 0.5f, anchorY_ = 0.5f;

private:
    friend class Group;
    friend bool settleGlides(Group& root);
    float glidePosition(float now, float from, float between) const;
    // Where the last two steps left a gliding object; `settled_` once it has been through one.
    float fromX_ = 0, fromY_ = 0, stepX_ = 0, stepY_ = 0;
    bool settled_ = false;
    Kind kind_;
    Group* parent_ = nullptr;
    bool removed_ = false;
};

using DisplayPtr = std::shared_ptr<DisplayObject>;

/// Holds children drawn in order (later ones in front). Its position is its origin: children are
/// placed relative to it; its anchor plays no part.
class Group : public DisplayObject {
public:
    Group() : DisplayObject(Kind::Group) {}
    ~Group() override;

    /// Appends `child` (front-most), taking it from its former parent if it had one.
    void insert(const DisplayPtr& child);
    void remove(DisplayObject* child);
    /// Removes every child.
    void clear();
    const std::vector<DisplayPtr>& children() const { return children_; }
    std::size_t numChildren() const { return children_.size(); }

    /// True for the root of the display tree.
    virtual bool isStage() const { return false; }

    /// A solid colour over the whole content area, drawn behind the group's children with the
    /// group's opacity: what a screen's half-transparent backdrop shows through, and fades with it.
    std::optional<Color> backing;

private:
    friend class DisplayObject;
    std::vector<DisplayPtr> children_;
};

using GroupPtr = std::shared_ptr<Group>;

/// A picture from a file (path relative to the resources), at its natural size or a given size.
class Image : public DisplayObject {
public:
    Image(std::string asset, float w, float h) : DisplayObject(Kind::Image), asset_(std::move(asset)) {
        width_ = w;
        height_ = h;
    }
    const std::string& asset() const { return asset_; }
    /// Changes the picture, keeping the size.
    void setAsset(std::string asset) { asset_ = std::move(asset); }
    /// The picture's top row carries on up to the screen's top edge, across the picture's width and
    /// at its opacity: a sky whose top edge lies at the content area's top leaves no bare strip
    /// above it on a screen taller than the content area. Drawn only while the picture is upright.
    bool continuesToScreenTop = false;
    /// The same for its bottom row, down to the screen's bottom edge: the village's snow under the
    /// content area.
    bool continuesToScreenBottom = false;

private:
    std::string asset_;
};

/// A single-line text label in the system font.
class Text : public DisplayObject {
public:
    Text(std::string text, float size, bool bold, TextMeasurer* measurer);
    const std::string& text() const { return text_; }
    /// Changes the text; the label keeps its anchor point where it is and takes the new text's size.
    void setText(std::string text);
    float fontSize() const { return size_; }
    bool bold() const { return bold_; }
    Color color{255, 255, 255};

private:
    void measure();
    std::string text_;
    float size_;
    bool bold_;
    TextMeasurer* measurer_;
};

/// How a sprite sheet is cut and played: `frames` frames of `frameWidth` x `frameHeight` units,
/// laid left to right (a fractional width such as 419/6 is allowed), played over `duration`.
struct SpriteSequence {
    std::string sheet;
    float frameWidth = 0;
    float frameHeight = 0;
    int frames = 1;
    Millis duration{1000};
    bool loop = true;
};

/// A sprite-sheet animation. Its clock advances with the platform's frames, times its rate.
class Sprite : public DisplayObject {
public:
    explicit Sprite(SpriteSequence seq);
    const SpriteSequence& sequence() const { return seq_; }

    void play() { playing_ = true; }
    void pause() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    /// Shows frame `frame` (1-based, as the player counts them) and continues from there.
    void setFrame(int frame);
    /// 1-based frame shown now.
    int frame() const;
    /// Back to the first frame, playing.
    void restart();
    /// Playback speed: 1 is the sequence's own speed, 2 twice as fast.
    double timeScale = 1.0;
    /// Advances the animation by `by` of platform time (called once per frame by the platform).
    void advance(Millis by);
    /// Source rectangle of the current frame in the sheet, in sheet units.
    float frameLeft() const { return static_cast<float>(frame() - 1) * seq_.frameWidth; }

private:
    SpriteSequence seq_;
    Millis time_{0};
    bool playing_ = false;
};

/// A native-style single-line text field. Events go to `onEvent` with the field's text.
class TextField : public DisplayObject {
public:
    enum class Phase { Began, Editing, Ended, Submitted };
    TextField(float w, float h) : DisplayObject(Kind::Field) {
        width_ = w;
        height_ = h;
    }
    std::string text;
    float fontSize = 12;
    std::function<void(Phase, const std::string&)> onEvent;

    /// Byte offset of the caret in `text`.
    std::size_t caret() const { return caret_; }
    /// The field's editing, as the focused field: each step tells `onEvent` its phase.
    /// Focus arrives: the caret goes to the end.
    void beginEditing();
    void endEditing();
    /// Inserts `utf8` at the caret.
    void type(const std::string& utf8);
    /// Removes the whole character before the caret.
    void backspace();
    /// The return key.
    void submit();
    /// Empties the field, the caret at its start.
    void clear() {
        text.clear();
        caret_ = 0;
    }

private:
    void tell(Phase phase) {
        if (onEvent) {
            onEvent(phase, text);
        }
    }
    std::size_t caret_ = 0;
};

using ImagePtr = std::shared_ptr<Image>;
using TextPtr = std::shared_ptr<Text>;
using SpritePtr = std::shared_ptr<Sprite>;
using FieldPtr = std::shared_ptr<TextField>;

/// Measures text in the system font, in content units.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual void measure(const std::string& text, float size, bool bold, float& w, float& h) = 0;
};

/// Knows the natural size of image files.
class ImageSizer {
public:
    virtual ~ImageSizer() = default;
    /// Natural size in content units; false if the file is missing or unreadable.
    virtual bool naturalSize(const std::string& asset, float& w, float& h) = 0;
};

/// The root of the display tree, and the factory of display objects: it knows natural image
/// sizes and text metrics, and applies the content area's placement rules in one place.
class Stage : public Group {
public:
    Stage(ImageSizer& sizer, TextMeasurer& measurer) : sizer_(sizer), measurer_(measurer) {}
    bool isStage() const override { return true; }

    /// An image at its natural size, top-left corner at (left, top) of `parent`.
    ImagePtr newImage(Group& parent, const std::string& asset, float left = 0, float top = 0);
    /// An image at the given size, top-left corner at (left, top).
    ImagePtr newImageRect(Group& parent, const std::string& asset, float w, float h, float left = 0,
                          float top = 0);
    /// An image at the given size, centred at (cx, cy): how most screens place their pieces.
    ImagePtr newImageAt(Group& parent, const std::string& asset, float w, float h, float cx, float cy);
    /// A text label with its top-left corner at (left, top).
    TextPtr newText(Group& parent, const std::string& text, float left, float top, float size,
                    bool bold = false);
    /// A sprite animation, centred at the parent's origin, paused on its first frame.
    SpritePtr newSprite(Group& parent, const SpriteSequence& seq);
    GroupPtr newGroup(Group& parent);
    /// A text field centred at (x, y).
    FieldPtr newTextField(Group& parent, float cx, float cy, float w, float h);

    TextMeasurer& measurer() { return measurer_; }
    ImageSizer& sizer() { return sizer_; }

private:
    ImageSizer& sizer_;
    TextMeasurer& measurer_;
};

/// Where an object ends up in content units: its centre, its drawn size, its total rotation.
struct WorldBox {
    float cx = 0, cy = 0, w = 0, h = 0, rotation = 0, alpha = 1;
};
/// `between` places gliding objects and groups for a drawing that part of the way to the next step
/// (DisplayObject::glides); at 1, where the steps put them.
WorldBox worldBox(const DisplayObject& obj, float between = 1);

/// Called once at the end of every step: each gliding object under `root` remembers where this step
/// left it. True when one of them moved (by no more than kLongestGlide), so that drawings between
/// the steps would show it elsewhere; false when a picture drawn at the step holds until the next.
bool settleGlides(Group& root);

/// Calls `fn` on every visible object of the tree in drawing order (back to front); a hidden group
/// hides its children.
void forEachVisible(const Group& root, const std::function<void(const DisplayObject&)>& fn);
/// The same walk, also naming each visible group before its children.
void forEachVisible(const Group& root, const std::function<void(const DisplayObject&)>& fn,
                    const std::function<void(const Group&)>& onGroup);

} // namespace tolvex::platform
