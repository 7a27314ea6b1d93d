#pragma once

#include "platform/engine/display.h"
#include "platform/engine/millis.h"
#include "platform/sdl/media.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvex::platform {
class Platform;
}

namespace tolvex::platform::sdl {

/// From this scale on, images are drawn from their "@2x" files where there are some.
inline constexpr float kHiResFromScale = 1.5f;

/// Where the 480x320 content area sits in a target of some pixel size: one uniform scale, centred.
/// The margins around it are not cut off: they show whatever the display tree places there.
struct Letterbox {
    float scale = 1;
    float offsetX = 0, offsetY = 0;
    bool operator==(const Letterbox&) const = default;
};
Letterbox letterbox(int targetW, int targetH);

/// Converts a target pixel to content units through the letterbox.
inline void toContent(const Letterbox& box, float px, float py, float& cx, float& cy) {
    cx = (px - box.offsetX) / box.scale;
    cy = (py - box.offsetY) / box.scale;
}

/// True when no pixel of `surface` lets what lies behind it show through: no alpha channel, or one
/// that is everywhere at its full value, and no colour key.
bool isOpaque(SDL_Surface* surface);

/// One texture copy as the renderer made it, for a benchmark that replays recorded frames.
struct DrawnCopy {
    SDL_Texture* texture;
    SDL_Rect src;
    bool whole; // the whole texture; `src` unused
    SDL_FRect dst;
    float angle;
    SDL_RendererFlip flip;
    std::uint8_t alpha;
    SDL_BlendMode blend; // as the copy was made
};

/// Makes recorded copies again on their renderer, as plain SDL calls: each in the blend mode it was
/// made in, or every one blended when `allBlended`.
void replayCopies(SDL_Renderer* target, const std::vector<DrawnCopy>& copies, bool allBlended);

/// How much work drawing has cost since the renderer was made.
struct RenderStats {
    std::uint64_t frames = 0;
    std::uint64_t texturesCreated = 0; // every SDL texture made: images, placeholders, text, fields
    std::uint64_t textsRasterised = 0; // text labels turned into pixels
    std::uint64_t textsEvicted = 0;
    std::uint64_t drawnSizesMade = 0; // pictures scaled once to the size a frame draws them at
};

/// Draws the display tree onto an SDL renderer. Textures live here, keyed by what they show, so a
/// frame in which nothing changed creates none.
class Renderer {
public:
    /// Text textures not drawn for this many frames are let go.
    static constexpr std::uint64_t kTextIdleFrames = 300;

    Renderer(SDL_Renderer* target, std::shared_ptr<Media> media);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Clears the target to black and draws the whole stage through the letterbox, margins included;
    /// what glides is placed `between` (0 to 1) of the way from the last frame to the next.
    void draw(Platform& platform, const Letterbox& box, float between = 1);
    /// Draws `root` (a stage, or any group, in content units) without clearing, over the whole target;
    /// `focused` gets the caret, blinking with the time `now`.
    void drawTree(const Group& root, const Letterbox& box, const DisplayObject* focused, Millis now,
                  float between = 1);

    const RenderStats& stats() const { return stats_; }
    /// While set, every texture copy drawn is also appended to `into`.
    void recordCopies(std::vector<DrawnCopy>* into) { recorded_ = into; }

    /// Decodes the picture and makes its texture now, at the resolution a frame at `scale` draws, and
    /// draws it once on one pixel that the next frame clears, so that the drawing program for its
    /// kind of texture is made too: the frame that first shows it does not wait for either.
    /// Opens the font a frame at `scale` draws `size` in and draws `str` in it once: its letters are
    /// kept by the font, the texture goes as an idle text does. Remembered for `prepareReadiedAt`.
    void prepareText(const std::string& str, float size, bool bold, float scale);
    /// Draws ahead the letters of the texts `root` shows now, as a frame at `scale` would draw them:
    /// at most `most` texts rasterised in this call. True once every one is ready, so that a frame
    /// at that scale (the canvas at a new drawing ratio) rasterises none of them.
    bool prepareTextsAt(const Group& root, float scale, int most);
    /// Readies again at `scale` (a new drawing ratio) what `prepareText` readied at another, at most
    /// `most` texts in this call; true once all are, so the screens to come open no font then.
    bool prepareReadiedAt(float scale, int most);
    void prepare(const std::string& asset, float scale) {
        const ImageTexture& t = image(asset, scale);
        const SDL_Rect dot{0, 0, 1, 1};
        if (t.texture != nullptr) {
            SDL_RenderCopy(target_, t.texture, nullptr, &dot);
        }
        // A screen's see-through backing is filled, not copied: its drawing program is made with
        // the first picture readied (not at a run's end, where the after-run screen first fills one).
        if (!fillPrepared_) {
            fillPrepared_ = true;
            SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(target_, 0, 0, 0, 0);
            SDL_RenderFillRect(target_, &dot);
        }
    }

private:
    struct ImageTexture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        float unit = 1; // texture pixels per sheet unit (2 for an @2x file)
    };
    struct ReadiedText {
        std::string text;
        float size;
        bool bold;
    };
    struct TextKey {
        std::string text;
        int px;
        bool bold;
        bool operator==(const TextKey&) const = default;
    };
    struct TextKeyHash {
        std::size_t operator()(const TextKey& k) const;
    };
    struct TextTexture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::uint64_t lastFrame = 0;
    };
    // A picture scaled once to the size a frame draws it at, for the software renderer.
    struct DrawnSize {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::uint64_t lastFrame = 0;
    };
    struct Box {
        SDL_FRect dst;
        float angle;
        SDL_RendererFlip flip;
        std::uint8_t alpha;
    };

    void drawObject(const DisplayObject& o, const Letterbox& box, const DisplayObject* focused, Millis now);
    // A picture the renderer keeps for its whole life may be kept at the size it is drawn at too; a
    // text, let go when idle, may not.
    enum class Lifetime { Frame, Kept };
    void copy(SDL_Texture* tex, const SDL_Rect* src, const Box& b, Lifetime lifetime = Lifetime::Frame);
    enum class Edge { Top, Bottom };
    // The strip between a picture that continues to the screen's edge and that edge.
    void drawEdgeRow(const ImageTexture& t, const Box& b, Edge edge);
    const ImageTexture& image(const std::string& asset, float scale);
    SDL_Texture* placeholder();
    const TextTexture* text(const std::string& str, int px, bool bold);
    SDL_Texture* fieldBox(int w, int h, int radius, int border);
    SDL_Texture* makeTexture(SDL_Surface* surface);
    SDL_Texture* atDrawnSize(SDL_Texture* tex, const Box& b);
    void evictIdleDrawnSizes();
    void drawField(const TextField& f, const Box& b, float scale, bool focused, Millis now);
    void evictIdleText();

    SDL_Renderer* target_;
    std::shared_ptr<Media> media_;
    RenderStats stats_;
    SDL_Rect screen_{};                                      // the whole target, margins included
    float between_ = 1;                                      // of the frame being drawn
    std::unordered_map<std::string, ImageTexture> images1x_; // by asset, for scales below 1.5
    std::unordered_map<std::string, ImageTexture> images2x_; // by asset, the @2x file where there is one
    std::unordered_map<TextKey, TextTexture, TextKeyHash> texts_;
    std::unordered_map<std::uint64_t, SDL_Texture*> fieldBoxes_;
    SDL_Texture* placeholder_ = nullptr;
    std::vector<DrawnCopy>* recorded_ = nullptr;
    bool software_ = false; // SDL's software renderer draws the frames
    // By picture: the last sizes it was drawn at scaled and partly off the screen. A picture placed
    // at fractions of a pixel is drawn one pixel wider or narrower, taller or shorter, in turn.
    std::unordered_map<SDL_Texture*, std::array<DrawnSize, 4>> drawnSizes_;
    bool fillPrepared_ = false;
    std::vector<ReadiedText> readied_;                   // what `prepareText` readied, for a new scale
    std::unordered_set<TextKey, TextKeyHash> readiedAt_; // and at which sizes, evicted or not
};

} // namespace tolvex::platform::sdl
