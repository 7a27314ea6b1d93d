#include "platform/engine/display.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvex::platform {

namespace {

// A 2D affine map: content = (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine of(const DisplayObject& o, float between = 1) {
        const float rad = o.rotation * std::numbers::pi_v<float> / 180.0f;
        const float cs = std::cos(rad), sn = std::sin(rad);
        return {cs * o.xScale, sn * o.xScale,     -sn * o.yScale,
                cs * o.yScale, o.drawnX(between), o.drawnY(between)};
    }
    Affine then(const Affine& outer) const {
        return {outer.a * a + outer.c * b,
                outer.b * a + outer.d * b,
                outer.a * c + outer.c * d,
                outer.b * c + outer.d * d,
                outer.a * tx + outer.c * ty + outer.tx,
                outer.b * tx + outer.d * ty + outer.ty};
    }
    void apply(float x, float y, float& ox, float& oy) const {
        ox = a * x + c * y + tx;
        oy = b * x + d * y + ty;
    }
    /// The point that this map takes to (x, y); false when the map flattens everything (a zero scale).
    bool unapply(float x, float y, float& ox, float& oy) const {
        const float det = a * d - b * c;
        if (std::abs(det) < 1e-9f) {
            return false;
        }
        const float dx = x - tx, dy = y - ty;
        ox = (d * dx - c * dy) / det;
        oy = (-b * dx + a * dy) / det;
        return true;
    }
};

// The map from an object's parent's units to content units.
Affine parentToContentMap(const DisplayObject& obj, float between = 1) {
    Affine m;
    for (const Group* g = obj.parent(); g != nullptr && !g->isStage(); g = g->parent()) {
        m = m.then(Affine::of(*g, between));
    }
    return m;
}

} // namespace

float DisplayObject::glidePosition(float now, float from, float between) const {
    // At a step's own moment the picture is the rules' one, to the last bit.
    if (!glides || !settled_ || between >= 1) {
        return now;
    }
    const float by = now - from;
    if (std::abs(by) > kLongestGlide) {
        return now;
    }
    return from + by * std::max(0.0f, between);
}

void DisplayObject::setSize(float w, float h) {
    width_ = w;
    height_ = h;
}

void DisplayObject::setAnchor(float ax, float ay) {
    const float l = left(), t = top();
    anchorX_ = ax;
    anchorY_ = ay;
    setTopLeft(l, t);
}

void DisplayObject::setTopLeft(float l, float t) {
    x = l + anchorX_ * width_ * xScale;
    y = t + anchorY_ * height_ * yScale;
}

void DisplayObject::removeSelf() {
    if (parent_ != nullptr) {
        parent_->remove(this);
    }
    removed_ = true;
}

bool DisplayObject::isRemoved() const {
    const DisplayObject* o = this;
    while (o != nullptr) {
        if (o->removed_) {
            return true;
        }
        if (o->kind_ == Kind::Group && static_cast<const Group*>(o)->isStage()) {
            return false;
        }
        o = o->parent_;
    }
    // Never attached to the stage.
    return true;
}

void DisplayObject::toFront() {
    if (parent_ == nullptr) {
        return;
    }
    auto& kids = parent_->children_;
    auto it = std::find_if(kids.begin(), kids.end(), [this](const DisplayPtr& p) { return p.get() == this; });
    if (it != kids.end() && it + 1 != kids.end()) {
        std::rotate(it, it + 1, kids.end());
    }
}

float DisplayObject::worldAlpha() const {
    float a = alpha;
    for (const Group* g = parent_; g != nullptr; g = g->parent_) {
        a *= g->alpha;
    }
    return a;
}

void DisplayObject::parentToContent(float px, float py, float& cx, float& cy) const {
    parentToContentMap(*this).apply(px, py, cx, cy);
}

bool DisplayObject::containsContentPoint(float cx, float cy) const {
    // Invert the object's own map composed with its parent's.
    float lx = 0, ly = 0;
    if (!Affine::of(*this).then(parentToContentMap(*this)).unapply(cx, cy, lx, ly)) {
        return false;
    }
    const float l = -anchorX_ * width_, t = -anchorY_ * height_;
    return lx >= l && lx <= l + width_ && ly >= t && ly <= t + height_;
}

bool DisplayObject::answersTouchAt(float cx, float cy) const {
    if (!touchArea) {
        return containsContentPoint(cx, cy);
    }
    float px = 0, py = 0;
    if (!parentToContentMap(*this).unapply(cx, cy, px, py)) {
        return false;
    }
    return px >= touchArea->left && px <= touchArea->right && py >= touchArea->top && py <= touchArea->bottom;
}

Group::~Group() {
    for (auto& c : children_) {
        c->parent_ = nullptr;
    }
}

void Group::insert(const DisplayPtr& child) {
    if (child->parent_ != nullptr) {
        child->parent_->remove(child.get());
    }
    child->parent_ = this;
    child->removed_ = false;
    // A new place in the tree is no motion: the object does not glide from where it was before.
    child->settled_ = false;
    children_.push_back(child);
}

void Group::remove(DisplayObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const DisplayPtr& p) { return p.get() == child; });
    if (it != children_.end()) {
        (*it)->parent_ = nullptr;
        (*it)->removed_ = true;
        children_.erase(it);
    }
}

void Group::clear() {
    for (auto& c : children_) {
        c->parent_ = nullptr;
        c->removed_ = true;
    }
    children_.clear();
}

Text::Text(std::string text, float size, bool bold, TextMeasurer* measurer)
    : DisplayObject(Kind::Text), text_(std::move(text)), size_(size), bold_(bold), measurer_(measurer) {
    measure();
}

void Text::setText(std::string text) {
    if (text == text_) {
        return;
    }
    // Keep the anchor point fixed: only the extent around it changes.
    text_ = std::move(text);
    measure();
}

void Text::measure() {
    float w = 0, h = 0;
    if (measurer_ != nullptr) {
        measurer_->measure(text_, size_, bold_, w, h);
    }
    width_ = w;
    height_ = h;
}

Sprite::Sprite(SpriteSequence seq) : DisplayObject(Kind::Sprite), seq_(std::move(seq)) {
    width_ = seq_.frameWidth;
    height_ = seq_.frameHeight;
}

void Sprite::setFrame(int frame) {
    const int f = std::clamp(frame, 1, std::max(1, seq_.frames));
    time_ = seq_.duration * (f - 1) / std::max(1, seq_.frames);
}

int Sprite::frame() const {
    const int n = std::max(1, seq_.frames);
    const Millis per = seq_.duration / n;
    if (per <= Millis{0}) {
        return 1;
    }
    const int idx = static_cast<int>(std::floor(time_ / per + 1e-9));
    return (seq_.loop ? idx % n : std::min(idx, n - 1)) + 1;
}

void Sprite::restart() {
    time_ = Millis{0};
    playing_ = true;
}

void Sprite::advance(Millis by) {
    if (!playing_) {
        return;
    }
    time_ += by * std::max(0.0, timeScale);
    if (seq_.loop) {
        if (seq_.duration > Millis{0}) {
            time_ = Millis{std::fmod(time_.count(), seq_.duration.count())};
        }
    } else if (time_ >= seq_.duration) {
        // A sequence played once stops on its last frame.
        setFrame(seq_.frames);
        playing_ = false;
    }
}

ImagePtr Stage::newImage(Group& parent, const std::string& asset, float left, float top) {
    float w = 0, h = 0;
    sizer_.naturalSize(asset, w, h);
    return newImageRect(parent, asset, w, h, left, top);
}

ImagePtr Stage::newImageRect(Group& parent, const std::string& asset, float w, float h, float left,
                             float top) {
    auto img = std::make_shared<Image>(asset, w, h);
    img->setTopLeft(left, top);
    parent.insert(img);
    return img;
}

ImagePtr Stage::newImageAt(Group& parent, const std::string& asset, float w, float h, float cx, float cy) {
    auto img = newImageRect(parent, asset, w, h);
    img->x = cx;
    img->y = cy;
    return img;
}

TextPtr Stage::newText(Group& parent, const std::string& text, float left, float top, float size, bool bold) {
    auto t = std::make_shared<Text>(text, size, bold, &measurer_);
    t->setTopLeft(left, top);
    parent.insert(t);
    return t;
}

SpritePtr Stage::newSprite(Group& parent, const SpriteSequence& seq) {
    auto s = std::make_shared<Sprite>(seq);
    parent.insert(s);
    return s;
}

GroupPtr Stage::newGroup(Group& parent) {
    auto g = std::make_shared<Group>();
    parent.insert(g);
    return g;
}

FieldPtr Stage::newTextField(Group& parent, float cx, float cy, float w, float h) {
    auto f = std::make_shared<TextField>(w, h);
    f->x = cx;
    f->y = cy;
    parent.insert(f);
    return f;
}

WorldBox worldBox(const DisplayObject& obj, float between) {
    const Affine m = Affine::of(obj, between).then(parentToContentMap(obj, between));
    WorldBox box;
    // The centre of the object's rectangle in its own units, mapped to content units.
    const float lcx = (0.5f - obj.anchorX()) * obj.width();
    const float lcy = (0.5f - obj.anchorY()) * obj.height();
    m.apply(lcx, lcy, box.cx, box.cy);
    const float sx = std::sqrt(m.a * m.a + m.b * m.b);
    const float sy = std::sqrt(m.c * m.c + m.d * m.d);
    box.w = obj.width() * sx;
    box.h = obj.height() * sy;
    box.rotation = std::atan2(m.b, m.a) * 180.0f / std::numbers::pi_v<float>;
    box.alpha = obj.worldAlpha();
    return box;
}

bool settleGlides(Group& root) {
    bool moved = false;
    for (const auto& child : root.children()) {
        DisplayObject& o = *child;
        if (o.glides) {
            if (!o.settled_) {
                o.stepX_ = o.x;
                o.stepY_ = o.y;
                o.settled_ = true;
            }
            o.fromX_ = o.stepX_;
            o.fromY_ = o.stepY_;
            o.stepX_ = o.x;
            o.stepY_ = o.y;
            const float dx = std::abs(o.x - o.fromX_), dy = std::abs(o.y - o.fromY_);
            moved = moved || ((dx > 0 || dy > 0) && dx <= kLongestGlide && dy <= kLongestGlide);
        }
        if (o.kind() == Kind::Group) {
            moved = settleGlides(static_cast<Group&>(o)) || moved;
        }
    }
    return moved;
}

void forEachVisible(const Group& root, const std::function<void(const DisplayObject&)>& fn) {
    forEachVisible(root, fn, nullptr);
}

void forEachVisible(const Group& root, const std::function<void(const DisplayObject&)>& fn,
                    const std::function<void(const Group&)>& onGroup) {
    for (const auto& child : root.children()) {
        if (!child->visible) {
            continue;
        }
        if (child->kind() == Kind::Group) {
            const auto& group = static_cast<const Group&>(*child);
            if (onGroup) {
                onGroup(group);
            }
            forEachVisible(group, fn, onGroup);
        } else {
            fn(*child);
        }
    }
}

void TextField::beginEditing() {
    caret_ = text.size();
    tell(Phase::Began);
}

void TextField::endEditing() {
    tell(Phase::Ended);
}

// The game may have set the text since the last key: the caret never lies beyond it.
void TextField::type(const std::string& utf8) {
    caret_ = std::min(caret_, text.size());
    text.insert(caret_, utf8);
    caret_ += utf8.size();
    tell(Phase::Editing);
}

void TextField::backspace() {
    caret_ = std::min(caret_, text.size());
    std::size_t start = caret_ == 0 ? 0 : caret_ - 1;
    // Step back over UTF-8 continuation bytes so a backspace removes a whole character.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    text.erase(start, caret_ - start);
    caret_ = start;
    tell(Phase::Editing);
}

void TextField::submit() {
    tell(Phase::Submitted);
}

} // namespace tolvex::platform
