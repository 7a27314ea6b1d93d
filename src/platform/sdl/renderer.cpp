#include "platform/sdl/renderer.h"

#include "platform/engine/platform.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tolvex::platform::sdl {

namespace {

constexpr std::uint64_t kEvictEvery = 60;
// A picture scaled to its drawn size and not drawn so for this long (two seconds) is let go.
constexpr std::uint64_t kDrawnSizeIdleFrames = 60;
constexpr Color kFieldText{30, 30, 30};

int roundi(float v) {
    return static_cast<int>(std::lround(v));
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Odd number of mirrors along the chain: the picture is flipped, not just turned.
bool mirrored(const DisplayObject& o) {
    bool flip = false;
    for (const DisplayObject* p = &o; p != nullptr; p = p->parent()) {
        if (p->xScale * p->yScale < 0) {
            flip = !flip;
        }
    }
    return flip;
}

// A white box with rounded corners and a grey border, anti-aliased, in ARGB pixels.
SDL_Surface* roundedBox(int w, int h, int radius, int border) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) {
        return nullptr;
    }
    const float hx = static_cast<float>(w) / 2, hy = static_cast<float>(h) / 2;
    const float r = static_cast<float>(radius);
    constexpr float kGrey = 160, kWhite = 255;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            // Signed distance from the pixel centre to the rounded outline.
            const float qx = std::abs(static_cast<float>(x) + 0.5f - hx) - (hx - r);
            const float qy = std::abs(static_cast<float>(y) + 0.5f - hy) - (hy - r);
            const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            const float sd = outside + std::min(std::max(qx, qy), 0.0f) - r;
            const float cover = clamp01(0.5f - sd);
            const float fill = clamp01(0.5f - (sd + static_cast<float>(border)));
            const auto v = static_cast<Uint32>(std::lround(kGrey + (kWhite - kGrey) * fill));
            const auto a = static_cast<Uint32>(std::lround(255 * cover));
            row[x] = (a << 24) | (v << 16) | (v << 8) | v;
        }
    }
    return s;
}

} // namespace

bool isOpaque(SDL_Surface* surface) {
    if (surface == nullptr || SDL_HasColorKey(surface)) {
        return false;
    }
    const SDL_PixelFormat* f = surface->format;
    if (f->palette != nullptr) {
        for (int i = 0; i < f->palette->ncolors; ++i) {
            if (f->palette->colors[i].a != 255) {
                return false;
            }
        }
        return true;
    }
    if (f->Amask == 0) {
        return true;
    }
    // Every pixel's alpha at its full value; pictures with soft edges stop at the first corner.
    SDL_Surface* argb = f->format == SDL_PIXELFORMAT_ARGB8888 || f->format == SDL_PIXELFORMAT_ABGR8888
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb == nullptr) {
        return false;
    }
    const Uint32 mask = argb->format->Amask;
    const bool locked = SDL_MUSTLOCK(argb) && SDL_LockSurface(argb) == 0;
    bool opaque = true;
    for (int y = 0; y < argb->h && opaque; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) {
            if ((row[x] & mask) != mask) {
                opaque = false;
                break;
            }
        }
    }
    if (locked) {
        SDL_UnlockSurface(argb);
    }
    if (argb != surface) {
        SDL_FreeSurface(argb);
    }
    return opaque;
}

void replayCopies(SDL_Renderer* target, const std::vector<DrawnCopy>& copies, bool allBlended) {
    for (const DrawnCopy& c : copies) {
        // The texture is the renderer's: its own mode is given back after the copy.
        SDL_BlendMode own = SDL_BLENDMODE_BLEND;
        SDL_GetTextureBlendMode(c.texture, &own);
        SDL_SetTextureBlendMode(c.texture, allBlended ? SDL_BLENDMODE_BLEND : c.blend);
        SDL_SetTextureAlphaMod(c.texture, c.alpha);
        const SDL_Rect* src = c.whole ? nullptr : &c.src;
        if (c.angle == 0 && c.flip == SDL_FLIP_NONE) {
            SDL_RenderCopyF(target, c.texture, src, &c.dst);
        } else {
            SDL_RenderCopyExF(target, c.texture, src, &c.dst, c.angle, nullptr, c.flip);
        }
        SDL_SetTextureBlendMode(c.texture, own);
    }
}

Letterbox letterbox(int targetW, int targetH) {
    Letterbox box;
    const float w = static_cast<float>(std::max(1, targetW));
    const float h = static_cast<float>(std::max(1, targetH));
    box.scale = std::min(w / kContentWidth, h / kContentHeight);
    box.offsetX = (w - kContentWidth * box.scale) / 2;
    box.offsetY = (h - kContentHeight * box.scale) / 2;
    return box;
}

std::size_t Renderer::TextKeyHash::operator()(const TextKey& k) const {
    const std::size_t h = std::hash<std::string>{}(k.text);
    return h ^ (static_cast<std::size_t>(k.px) * 0x9E3779B97F4A7C15ull) ^ (k.bold ? 0x51ED27u : 0u);
}

Renderer::Renderer(SDL_Renderer* target, std::shared_ptr<Media> media)
    : target_(target), media_(std::move(media)) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(target_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0 &&
                (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
}

Renderer::~Renderer() {
    std::vector<SDL_Texture*> all;
    for (auto* map : {&images1x_, &images2x_}) {
        for (auto& kv : *map) {
            all.push_back(kv.second.texture);
        }
    }
    for (auto& kv : texts_) {
        all.push_back(kv.second.texture);
    }
    for (auto& kv : fieldBoxes_) {
        all.push_back(kv.second);
    }
    for (auto& kv : drawnSizes_) {
        for (const DrawnSize& d : kv.second) {
            all.push_back(d.texture);
        }
    }
    all.push_back(placeholder_);
    // The same picture may serve both resolutions: let each texture go once.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (SDL_Texture* t : all) {
        if (t != nullptr) {
            SDL_DestroyTexture(t);
        }
    }
}

SDL_Texture* Renderer::makeTexture(SDL_Surface* surface) {
    SDL_Texture* t = SDL_CreateTextureFromSurface(target_, surface);
    if (t != nullptr) {
        ++stats_.texturesCreated;
        // A picture that hides what lies behind it everywhere is copied as it is: blending it costs
        // a software renderer most of a frame (the full-screen sky) and changes no pixel. Its
        // texture keeps that mode; `copy` blends it only while a fade makes it see-through.
        SDL_SetTextureBlendMode(t, isOpaque(surface) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    }
    return t;
}

SDL_Texture* Renderer::placeholder() {
    if (placeholder_ == nullptr) {
        // A magenta and black checker, four cells a side, stretched to whatever size was asked.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s == nullptr) {
            return nullptr;
        }
        for (int y = 0; y < 4; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < 4; ++x) {
                row[x] = ((x + y) % 2 == 0) ? 0xFFFF00FFu : 0xFF000000u;
            }
        }
        placeholder_ = makeTexture(s);
        SDL_FreeSurface(s);
        if (placeholder_ != nullptr) {
            SDL_SetTextureScaleMode(placeholder_, SDL_ScaleModeNearest);
        }
    }
    return placeholder_;
}

const Renderer::ImageTexture& Renderer::image(const std::string& asset, float scale) {
    const bool wantHi = scale >= kHiResFromScale;
    auto& cache = wantHi ? images2x_ : images1x_;
    if (auto it = cache.find(asset); it != cache.end()) {
        return it->second;
    }
    ImageTexture t;
    int w1 = 0, h1 = 0;
    const bool base = media_->imageSize(asset, w1, h1); // reports a missing file once
    std::filesystem::path file = media_->pathOf(asset);
    bool hi = false;
    std::error_code ec;
    // Without the ordinary file (the page carries only the sharper one) the sharper one is drawn
    // at every scale.
    if (wantHi || !std::filesystem::is_regular_file(file, ec)) {
        const auto hiFile = media_->pathOf(hiResName(asset));
        if (std::filesystem::is_regular_file(hiFile, ec)) {
            file = hiFile;
            hi = true;
        }
    }
    if (!hi && wantHi && base) {
        // No sharper file: share the ordinary texture.
        const ImageTexture& plain = image(asset, 1);
        return images2x_.emplace(asset, plain).first->second;
    }
    if (base || hi) {
        if (SDL_Surface* s = media_->loadImage(file)) {
            t.texture = makeTexture(s);
            t.w = s->w;
            t.h = s->h;
            SDL_FreeSurface(s);
        } else {
            media_->reportOnce(file, "image unreadable");
        }
    }
    if (t.texture != nullptr) {
        t.unit = base && w1 > 0 ? static_cast<float>(t.w) / static_cast<float>(w1) : (hi ? 2.0f : 1.0f);
    } else {
        t.unit = 0; // the placeholder: drawn whole
    }
    return cache.emplace(asset, t).first->second;
}

void Renderer::prepareText(const std::string& str, float size, bool bold, float scale) {
    readied_.push_back({str, size, bold});
    const int px = std::max(1, roundi(size * scale));
    readiedAt_.insert(TextKey{str, px, bold});
    text(str, px, bold);
}

bool Renderer::prepareTextsAt(const Group& root, float scale, int most) {
    bool ready = true;
    forEachVisible(root, [&](const DisplayObject& o) {
        if (o.kind() != Kind::Text) {
            return;
        }
        const auto& label = static_cast<const Text&>(o);
        const int px = std::max(1, roundi(label.fontSize() * scale));
        if (texts_.contains(TextKey{label.text(), px, label.bold()})) {
            return;
        }
        if (most-- > 0) {
            text(label.text(), px, label.bold());
        } else {
            ready = false;
        }
    });
    return ready;
}

bool Renderer::prepareReadiedAt(float scale, int most) {
    for (const ReadiedText& t : readied_) {
        const TextKey key{t.text, std::max(1, roundi(t.size * scale)), t.bold};
        if (readiedAt_.contains(key)) {
            continue;
        }
        if (most-- <= 0) {
            return false;
        }
        readiedAt_.insert(key);
        text(key.text, key.px, key.bold);
    }
    return true;
}

const Renderer::TextTexture* Renderer::text(const std::string& str, int px, bool bold) {
    TextKey key{str, px, bold};
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TextTexture t;
        const std::string valid = validUtf8(str);
        if (!valid.empty()) {
            if (TTF_Font* f = media_->font(bold, px)) {
                ++stats_.textsRasterised;
                // White glyphs, tinted when drawn: a colour change costs no new texture.
                if (SDL_Surface* s =
                        TTF_RenderUTF8_Blended(f, valid.c_str(), SDL_Color{255, 255, 255, 255})) {
                    t.texture = makeTexture(s);
                    t.w = s->w;
                    t.h = s->h;
                    SDL_FreeSurface(s);
                }
            }
        }
        it = texts_.emplace(std::move(key), t).first;
    }
    it->second.lastFrame = stats_.frames;
    return it->second.texture != nullptr ? &it->second : nullptr;
}

SDL_Texture* Renderer::fieldBox(int w, int h, int radius, int border) {
    w = std::clamp(w, 1, 4096);
    h = std::clamp(h, 1, 4096);
    const std::uint64_t key = (static_cast<std::uint64_t>(w) << 48) | (static_cast<std::uint64_t>(h) << 32) |
                              (static_cast<std::uint64_t>(radius & 0xFFFF) << 16) |
                              static_cast<std::uint64_t>(border & 0xFFFF);
    if (auto it = fieldBoxes_.find(key); it != fieldBoxes_.end()) {
        return it->second;
    }
    SDL_Texture* t = nullptr;
    if (SDL_Surface* s = roundedBox(w, h, std::min({radius, w / 2, h / 2}), border)) {
        t = makeTexture(s);
        SDL_FreeSurface(s);
    }
    fieldBoxes_.emplace(key, t);
    return t;
}

void Renderer::evictIdleText() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (stats_.frames - it->second.lastFrame > kTextIdleFrames) {
            if (it->second.texture != nullptr) {
                SDL_DestroyTexture(it->second.texture);
            }
            ++stats_.textsEvicted;
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

SDL_Texture* Renderer::atDrawnSize(SDL_Texture* tex, const Box& b) {
    if (!software_ || b.angle != 0 || b.flip != SDL_FLIP_NONE) {
        return nullptr;
    }
    // SDL's software renderer draws a scaled copy that reaches past the screen's edge by scaling the
    // whole picture into a new surface of the drawn size, every frame, and copying that unscaled. A
    // texture of that size, scaled the same way once, is copied the same way: the same pixels.
    const int x = static_cast<int>(b.dst.x), y = static_cast<int>(b.dst.y);
    const int w = static_cast<int>(b.dst.w), h = static_cast<int>(b.dst.h);
    Uint32 format = 0;
    int texW = 0, texH = 0;
    if (w <= 0 || h <= 0 || SDL_QueryTexture(tex, &format, nullptr, &texW, &texH) != 0) {
        return nullptr;
    }
    const bool scaled = w != texW || h != texH;
    const bool pastEdge = x < 0 || y < 0 || x + w > screen_.w || y + h > screen_.h;
    // The rectangle is the one SDL takes only where the renderer is neither scaled nor moved.
    float scaleX = 1, scaleY = 1;
    SDL_Rect view{};
    SDL_RenderGetScale(target_, &scaleX, &scaleY);
    SDL_RenderGetViewport(target_, &view);
    if (!scaled || !pastEdge || scaleX != 1 || scaleY != 1 || view.x != 0 || view.y != 0) {
        return nullptr;
    }
    auto& sizes = drawnSizes_[tex];
    for (DrawnSize& d : sizes) {
        if (d.texture != nullptr && d.w == w && d.h == h) {
            d.lastFrame = stats_.frames;
            return d.texture;
        }
    }
    DrawnSize& slot =
        *std::min_element(sizes.begin(), sizes.end(), [](const DrawnSize& older, const DrawnSize& newer) {
            return older.lastFrame < newer.lastFrame;
        });
    if (slot.texture != nullptr) {
        SDL_DestroyTexture(slot.texture);
    }
    slot = DrawnSize{SDL_CreateTexture(target_, format, SDL_TEXTUREACCESS_TARGET, w, h), w, h, stats_.frames};
    if (slot.texture == nullptr) {
        return nullptr;
    }
    ++stats_.texturesCreated;
    ++stats_.drawnSizesMade;
    // Scaled as that surface is: not blended, not tinted, not faded; the copy onto the screen is.
    SDL_Texture* const screen = SDL_GetRenderTarget(target_);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255, r = 255, g = 255, bl = 255;
    SDL_GetTextureBlendMode(tex, &mode);
    SDL_GetTextureAlphaMod(tex, &alpha);
    SDL_GetTextureColorMod(tex, &r, &g, &bl);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(tex, 255);
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    const SDL_Rect whole{0, 0, w, h};
    const bool made =
        SDL_SetRenderTarget(target_, slot.texture) == 0 && SDL_RenderCopy(target_, tex, nullptr, &whole) == 0;
    SDL_SetRenderTarget(target_, screen);
    SDL_SetTextureBlendMode(tex, mode);
    SDL_SetTextureAlphaMod(tex, alpha);
    SDL_SetTextureColorMod(tex, r, g, bl);
    if (!made) {
        SDL_DestroyTexture(slot.texture);
        slot = DrawnSize{};
        return nullptr;
    }
    return slot.texture;
}

void Renderer::evictIdleDrawnSizes() {
    for (auto it = drawnSizes_.begin(); it != drawnSizes_.end();) {
        bool any = false;
        for (DrawnSize& d : it->second) {
            if (d.texture != nullptr && stats_.frames - d.lastFrame > kDrawnSizeIdleFrames) {
                SDL_DestroyTexture(d.texture);
                d = DrawnSize{};
            }
            any = any || d.texture != nullptr;
        }
        it = any ? std::next(it) : drawnSizes_.erase(it);
    }
}

void Renderer::copy(SDL_Texture* tex, const SDL_Rect* src, const Box& b, Lifetime lifetime) {
    if (tex == nullptr) {
        return;
    }
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(tex, &mode);
    // A fade lets the back show through, and so do a turned picture's smoothed edges. The renderer
    // takes the texture's state with the copy, so the opaque mode is back at once.
    const bool faded = mode == SDL_BLENDMODE_NONE && (b.alpha < 255 || b.angle != 0);
    SDL_Texture* const sized = src == nullptr && lifetime == Lifetime::Kept ? atDrawnSize(tex, b) : nullptr;
    if (sized != nullptr) {
        // The copy is made as the picture's own would be: its mode, fade and tint.
        Uint8 r = 255, g = 255, bl = 255;
        SDL_GetTextureColorMod(tex, &r, &g, &bl);
        SDL_SetTextureColorMod(sized, r, g, bl);
        SDL_SetTextureAlphaMod(sized, b.alpha);
        SDL_SetTextureBlendMode(sized, faded ? SDL_BLENDMODE_BLEND : mode);
        SDL_RenderCopyF(target_, sized, nullptr, &b.dst);
    } else {
        SDL_SetTextureAlphaMod(tex, b.alpha);
        if (faded) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        }
        if (b.angle == 0 && b.flip == SDL_FLIP_NONE) {
            SDL_RenderCopyF(target_, tex, src, &b.dst);
        } else {
            SDL_RenderCopyExF(target_, tex, src, &b.dst, b.angle, nullptr, b.flip);
        }
        if (faded) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
        }
    }
    if (recorded_ != nullptr) {
        recorded_->push_back({tex, src != nullptr ? *src : SDL_Rect{}, src == nullptr, b.dst, b.angle, b.flip,
                              b.alpha, faded ? SDL_BLENDMODE_BLEND : mode});
    }
}

void Renderer::draw(Platform& platform, const Letterbox& box, float between) {
    SDL_RenderSetClipRect(target_, nullptr);
    SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
    SDL_RenderClear(target_);
    const FieldPtr focused = platform.focused();
    drawTree(platform.stage(), box, focused.get(), platform.clock.now(), between);
}

void Renderer::drawTree(const Group& root, const Letterbox& box, const DisplayObject* focused, Millis now,
                        float between) {
    ++stats_.frames;
    between_ = between;
    // Nothing is clipped to the content area: what the tree places beyond it shows in the margins,
    // up to the screen's edges (the run's buttons half outside it, the power-up icons left of it).
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(target_, &outW, &outH) != 0 || outW <= 0 || outH <= 0) {
        outW = roundi(2 * box.offsetX + kContentWidth * box.scale);
        outH = roundi(2 * box.offsetY + kContentHeight * box.scale);
    }
    screen_ = SDL_Rect{0, 0, outW, outH};
    SDL_RenderSetClipRect(target_, nullptr);
    forEachVisible(
        root, [&](const DisplayObject& o) { drawObject(o, box, focused, now); },
        [&](const Group& g) {
            const float alpha = g.backing ? g.worldAlpha() : 0;
            if (alpha <= 0) {
                return;
            }
            SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(target_, g.backing->r, g.backing->g, g.backing->b,
                                   static_cast<Uint8>(std::lround(255 * std::min(alpha, 1.0f))));
            SDL_RenderFillRect(target_, &screen_);
        });
    if (stats_.frames % kEvictEvery == 0) {
        evictIdleText();
        evictIdleDrawnSizes();
    }
}

void Renderer::drawObject(const DisplayObject& o, const Letterbox& box, const DisplayObject* focused,
                          Millis now) {
    const WorldBox wb = worldBox(o, between_);
    const float s = box.scale;
    Box b{};
    b.alpha = static_cast<std::uint8_t>(std::lround(255 * clamp01(wb.alpha)));
    if (b.alpha == 0 || !(wb.w > 0) || !(wb.h > 0)) {
        return;
    }
    b.dst = SDL_FRect{box.offsetX + (wb.cx - wb.w / 2) * s, box.offsetY + (wb.cy - wb.h / 2) * s, wb.w * s,
                      wb.h * s};
    b.angle = wb.rotation;
    b.flip = mirrored(o) ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;

    // Off-screen objects cost nothing; a turned one is tested by its enclosing circle.
    const float reach = b.angle == 0 ? 0 : 0.5f * std::hypot(b.dst.w, b.dst.h);
    const float midX = b.dst.x + b.dst.w / 2, midY = b.dst.y + b.dst.h / 2;
    const float halfW = b.angle == 0 ? b.dst.w / 2 : reach, halfH = b.angle == 0 ? b.dst.h / 2 : reach;
    if (midX + halfW < 0 || midX - halfW > static_cast<float>(screen_.w) || midY + halfH < 0 ||
        midY - halfH > static_cast<float>(screen_.h)) {
        return;
    }

    switch (o.kind()) {
    case Kind::Image: {
        const auto& picture = static_cast<const Image&>(o);
        const ImageTexture& t = image(picture.asset(), s);
        if (b.angle == 0) {
            // On whole pixels, so that pictures laid edge to edge (a platform's pieces, the strips
            // of a picture that continues to the screen's edge) meet without a seam whatever way the
            // renderer rounds a fractional edge: a shared edge rounds to the same pixel for both.
            const float left = std::round(b.dst.x), right = std::round(b.dst.x + b.dst.w);
            const float top = std::round(b.dst.y), bottom = std::round(b.dst.y + b.dst.h);
            b.dst = SDL_FRect{left, top, right - left, bottom - top};
        }
        if (picture.continuesToScreenTop) {
            drawEdgeRow(t, b, Edge::Top);
        }
        if (picture.continuesToScreenBottom) {
            drawEdgeRow(t, b, Edge::Bottom);
        }
        copy(t.texture != nullptr ? t.texture : placeholder(), nullptr, b, Lifetime::Kept);
        break;
    }
    case Kind::Sprite: {
        const auto& seq = static_cast<const Sprite&>(o).sequence();
        const ImageTexture& t = image(seq.sheet, s);
        if (t.texture == nullptr) {
            copy(placeholder(), nullptr, b);
            break;
        }
        const float left = static_cast<const Sprite&>(o).frameLeft();
        SDL_Rect src{roundi(left * t.unit), 0, roundi(seq.frameWidth * t.unit),
                     roundi(seq.frameHeight * t.unit)};
        src.x = std::clamp(src.x, 0, std::max(0, t.w - 1));
        src.w = std::clamp(src.w, 1, t.w - src.x);
        src.h = std::clamp(src.h, 1, t.h);
        copy(t.texture, &src, b);
        break;
    }
    case Kind::Text: {
        const auto& label = static_cast<const Text&>(o);
        const TextTexture* t = text(label.text(), std::max(1, roundi(label.fontSize() * s)), label.bold());
        if (t != nullptr) {
            SDL_SetTextureColorMod(t->texture, label.color.r, label.color.g, label.color.b);
            copy(t->texture, nullptr, b);
        }
        break;
    }
    case Kind::Field:
        drawField(static_cast<const TextField&>(o), b, s, &o == focused, now);
        break;
    case Kind::Group:
        break;
    }
}

void Renderer::drawEdgeRow(const ImageTexture& t, const Box& b, Edge edge) {
    if (t.texture == nullptr || b.angle != 0 || b.flip != SDL_FLIP_NONE) {
        return;
    }
    const float bottom = b.dst.y + b.dst.h;
    const float screenBottom = static_cast<float>(screen_.h);
    Box strip = b;
    if (edge == Edge::Top) {
        strip.dst.y = 0;
        strip.dst.h = b.dst.y;
    } else {
        strip.dst.y = bottom;
        strip.dst.h = screenBottom - bottom;
    }
    if (!(strip.dst.h > 0)) {
        return;
    }
    // The edge row alone, stretched from the picture's edge to the screen's: one more copy a frame,
    // and it matches the picture's own edge at any resolution of its file.
    const SDL_Rect row{0, edge == Edge::Top ? 0 : t.h - 1, t.w, 1};
    copy(t.texture, &row, strip);
}

void Renderer::drawField(const TextField& f, const Box& b, float scale, bool focused, Millis now) {
    const int border = std::max(1, roundi(scale));
    const int radius = roundi(std::min(b.dst.h * 0.3f, 6 * scale));
    copy(fieldBox(roundi(b.dst.w), roundi(b.dst.h), radius, border), nullptr, b);

    const int px = std::max(1, roundi(f.fontSize * scale));
    const float pad = 4 * scale;
    const float inner = std::max(1.0f, b.dst.w - 2 * pad);
    const float midX = b.dst.x + b.dst.w / 2, midY = b.dst.y + b.dst.h / 2;
    float textLeft = midX;
    float crop = 0;
    if (const TextTexture* t = text(f.text, px, false)) {
        const float tw = static_cast<float>(t->w), th = static_cast<float>(t->h);
        // A text longer than the box shows its end, where the typing happens.
        crop = std::max(0.0f, tw - inner);
        const float shown = tw - crop;
        SDL_Rect src{roundi(crop), 0, std::max(1, roundi(shown)), t->h};
        Box tb = b;
        tb.dst = SDL_FRect{midX - shown / 2, midY - th / 2, shown, th};
        textLeft = tb.dst.x - crop;
        SDL_SetTextureColorMod(t->texture, kFieldText.r, kFieldText.g, kFieldText.b);
        SDL_SetTextureAlphaMod(t->texture, tb.alpha);
        const SDL_FPoint centre{midX - tb.dst.x, midY - tb.dst.y};
        if (tb.angle == 0 && tb.flip == SDL_FLIP_NONE) {
            SDL_RenderCopyF(target_, t->texture, &src, &tb.dst);
        } else {
            SDL_RenderCopyExF(target_, t->texture, &src, &tb.dst, tb.angle, &centre, tb.flip);
        }
    }
    // The caret blinks once a second, on for the first half.
    if (!focused || std::fmod(now.count(), 1000.0) >= 500.0) {
        return;
    }
    TTF_Font* font = media_->font(false, px);
    float caretX = textLeft;
    float height = 1.2f * static_cast<float>(px);
    if (font != nullptr) {
        height = static_cast<float>(TTF_FontHeight(font));
        const std::string before =
            validUtf8(std::string_view(f.text).substr(0, std::min(f.caret(), f.text.size())));
        int w = 0, h = 0;
        if (!before.empty() && TTF_SizeUTF8(font, before.c_str(), &w, &h) == 0) {
            caretX = textLeft + static_cast<float>(w);
        }
    }
    caretX = std::clamp(caretX, b.dst.x + pad / 2, b.dst.x + b.dst.w - pad / 2);
    const SDL_FRect caret{caretX, midY - height / 2, std::max(1.0f, scale), height};
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(target_, kFieldText.r, kFieldText.g, kFieldText.b, b.alpha);
    SDL_RenderFillRectF(target_, &caret);
}

} // namespace tolvex::platform::sdl
