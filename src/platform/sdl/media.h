#pragma once

#include "platform/engine/display.h"
#include "platform/engine/log.h"

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <SDL_ttf.h>

namespace tolvex::platform::sdl {

/// `text` with every invalid UTF-8 sequence replaced by U+FFFD and NUL bytes dropped, so a name cut
/// in the middle of a character can still be measured and drawn.
std::string validUtf8(std::string_view text);

/// The "@2x" variant of an asset path: the same name with "@2x" before the extension.
std::string hiResName(const std::string& asset);

/// Has SDL work out the processor's features now, on the calling thread. SDL does it on first use
/// without a lock, and threads that first ask at once (the sound opener and the picture decoders)
/// can leave it believing there is no SSE2: then, on x86-64, it has no sample converter at all and
/// every sound that needs converting fails to load. Called before starting such threads.
void settleProcessorFeatures();

/// What both backends share for pictures and words: the resources folder, image sizes read from the
/// files, the system font at every pixel size, and the one list of missing files already reported.
class Media {
public:
    Media(std::filesystem::path resourceDir, Log& log);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    const std::filesystem::path& resourceDir() const { return resourceDir_; }
    std::filesystem::path pathOf(const std::string& asset) const { return resourceDir_ / asset; }
    Log& log() { return log_; }

    /// Pixel size of an image file (PNG header, else a full decode), cached. False when the file is
    /// missing or unreadable; that is logged once per path.
    bool imageSize(const std::string& asset, int& w, int& h);
    /// Logs `what: path` the first time a path goes wrong, so a file drawn every frame logs once.
    void reportOnce(const std::filesystem::path& path, std::string_view what);

    /// Starts decoding these image files on a few threads of their own, so that a first frame need
    /// not decode them one after another.
    void prefetch(const std::vector<std::filesystem::path>& files);
    /// The decoded picture of an image file (the prefetched one if there is one), or null when it
    /// cannot be read. The caller frees it.
    SDL_Surface* loadImage(const std::filesystem::path& file);

    /// A square picture for the window's icon: the sharpest file of `asset`, centred on a clear
    /// square. Null (logged) when the file cannot be read. The caller frees it.
    SDL_Surface* squareIcon(const std::string& asset);

    /// The system sans-serif (regular or bold) at `px` pixels, or null when no font can be opened.
    TTF_Font* font(bool bold, int px);
    /// Text extent in content units: pixels at point size round(size).
    void measure(const std::string& text, float size, bool bold, float& w, float& h);

private:
    std::filesystem::path resourceDir_;
    Log& log_;
    bool ttfReady_ = false;
    std::string fontFiles_[2];
    std::map<std::pair<bool, int>, TTF_Font*> fonts_;
    std::map<std::string, std::optional<std::pair<int, int>>> sizes_;
    std::set<std::string> reported_;
    std::map<std::string, std::future<SDL_Surface*>> prefetched_;
    std::vector<std::thread> decoders_;
};

/// Image sizes for the stage. A missing or unreadable file takes a 32x32 placeholder size, so the
/// placeholder drawn for it can be seen.
class MediaImages : public ImageSizer {
public:
    static constexpr float kPlaceholderSize = 32;
    explicit MediaImages(std::shared_ptr<Media> media) : media_(std::move(media)) {}
    bool naturalSize(const std::string& asset, float& w, float& h) override;
    const std::shared_ptr<Media>& media() const { return media_; }

private:
    std::shared_ptr<Media> media_;
};

class MediaText : public TextMeasurer {
public:
    explicit MediaText(std::shared_ptr<Media> media) : media_(std::move(media)) {}
    void measure(const std::string& text, float size, bool bold, float& w, float& h) override {
        media_->measure(text, size, bold, w, h);
    }
    const std::shared_ptr<Media>& media() const { return media_; }

private:
    std::shared_ptr<Media> media_;
};

} // namespace tolvex::platform::sdl
