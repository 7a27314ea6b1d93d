#include "platform/sdl/media.h"

#include "platform/os/system_fonts.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace tolvex::platform::sdl {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Width and height from a picture's header, without decoding it: a PNG's IHDR chunk, or a WebP's
// first chunk (the page carries its largest pictures as WebP under the same names).
bool pictureHeaderSize(const std::filesystem::path& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 30> b{};
    if (!in.read(reinterpret_cast<char*>(b.data()), b.size())) {
        return false;
    }
    const auto is = [&](int at, std::string_view tag) {
        return std::equal(tag.begin(), tag.end(), b.begin() + at,
                          [](char t, unsigned char c) { return static_cast<unsigned char>(t) == c; });
    };
    const auto be32 = [&](int at) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
               (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
    };
    const auto le = [&](int at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            v = (v << 8) | b[at + i];
        }
        return v;
    };
    std::uint32_t pw = 0, ph = 0;
    if (is(0, "\x89PNG\r\n\x1A\n") && is(12, "IHDR")) {
        pw = be32(16);
        ph = be32(20);
    } else if (is(0, "RIFF") && is(8, "WEBP")) {
        if (is(12, "VP8X")) { // extended: the canvas, each side less one, in 24 bits
            pw = le(24, 3) + 1;
            ph = le(27, 3) + 1;
        } else if (is(12, "VP8L") && b[20] == 0x2F) { // lossless: each side less one, in 14 bits
            const std::uint32_t bits = le(21, 4);
            pw = (bits & 0x3FFF) + 1;
            ph = ((bits >> 14) & 0x3FFF) + 1;
        } else if (is(12, "VP8 ") && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A) { // lossy key frame
            pw = le(26, 2) & 0x3FFF;
            ph = le(28, 2) & 0x3FFF;
        }
    }
    if (pw == 0 || ph == 0 || pw > 1u << 20 || ph > 1u << 20) {
        return false;
    }
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    return true;
}

} // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < len; ++j) {
            if (i + j >= text.size() || (static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3Fu);
        }
        const bool complete = j == len;
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (complete && !overlong && !surrogate && cp <= 0x10FFFF) {
            out.append(text.substr(i, len));
        } else {
            // One replacement for the broken sequence; resume at the byte that broke it.
            out += kReplacement;
        }
        i += j;
    }
    return out;
}

void settleProcessorFeatures() {
    static_cast<void>(SDL_HasSSE2());
    static_cast<void>(SDL_SIMDGetAlignment());
}

std::string hiResName(const std::string& asset) {
    const auto slash = asset.find_last_of('/');
    const auto dot = asset.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return asset + "@2x";
    }
    return asset.substr(0, dot) + "@2x" + asset.substr(dot);
}

Media::Media(std::filesystem::path resourceDir, Log& log) : resourceDir_(std::move(resourceDir)), log_(log) {
    ttfReady_ = TTF_Init() == 0;
    if (!ttfReady_) {
        log_.line(std::string("fonts: cannot start the font library: ") + TTF_GetError());
    }
    fontFiles_[0] = os::systemFontFiles()[0];
    fontFiles_[1] = os::systemFontFiles()[1];
}

Media::~Media() {
    for (std::thread& t : decoders_) {
        t.join();
    }
    for (auto& kv : prefetched_) {
        SDL_FreeSurface(kv.second.get());
    }
    for (auto& kv : fonts_) {
        if (kv.second != nullptr) {
            TTF_CloseFont(kv.second);
        }
    }
    if (ttfReady_) {
        TTF_Quit();
    }
}

void Media::prefetch(const std::vector<std::filesystem::path>& files) {
    constexpr std::size_t kDecoders = 4;
    using Job = std::pair<std::string, std::promise<SDL_Surface*>>;
    auto jobs = std::make_shared<std::vector<Job>>();
    for (const auto& file : files) {
        const std::string name = file.string();
        if (prefetched_.count(name) == 0) {
            jobs->emplace_back(name, std::promise<SDL_Surface*>());
            prefetched_.emplace(name, jobs->back().second.get_future());
        }
    }
    if (jobs->empty()) {
        return;
    }
    // The format's set-up is not meant to race, nor is SDL's look at the processor: done here once,
    // before the decoders start.
    IMG_Init(IMG_INIT_PNG);
    settleProcessorFeatures();
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < std::min(kDecoders, jobs->size()); ++i) {
        try {
            decoders_.emplace_back([jobs, next] {
                for (std::size_t j = (*next)++; j < jobs->size(); j = (*next)++) {
                    (*jobs)[j].second.set_value(IMG_Load((*jobs)[j].first.c_str()));
                }
            });
        } catch (const std::system_error&) {
            break; // fewer decoders, or none: loadImage decodes what is left
        }
    }
    if (decoders_.empty()) {
        for (Job& job : *jobs) {
            job.second.set_value(IMG_Load(job.first.c_str()));
        }
    }
}

SDL_Surface* Media::loadImage(const std::filesystem::path& file) {
    if (auto it = prefetched_.find(file.string()); it != prefetched_.end()) {
        SDL_Surface* s = it->second.get();
        prefetched_.erase(it);
        return s;
    }
    return IMG_Load(file.string().c_str());
}

SDL_Surface* Media::squareIcon(const std::string& asset) {
    std::error_code ec;
    auto file = pathOf(hiResName(asset));
    if (!std::filesystem::is_regular_file(file, ec)) {
        file = pathOf(asset);
    }
    SDL_Surface* picture = loadImage(file);
    if (picture == nullptr) {
        reportOnce(file, "image unreadable");
        return nullptr;
    }
    const int side = std::max(picture->w, picture->h);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
        SDL_FillRect(icon, nullptr, SDL_MapRGBA(icon->format, 0, 0, 0, 0));
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
        SDL_Rect at{(side - picture->w) / 2, (side - picture->h) / 2, picture->w, picture->h};
        SDL_BlitSurface(picture, nullptr, icon, &at);
    }
    SDL_FreeSurface(picture);
    return icon;
}

void Media::reportOnce(const std::filesystem::path& path, std::string_view what) {
    if (reported_.insert(path.string()).second) {
        log_.line(std::string(what) + ": " + path.string());
    }
}

bool Media::imageSize(const std::string& asset, int& w, int& h) {
    auto it = sizes_.find(asset);
    if (it == sizes_.end()) {
        const auto path = pathOf(asset);
        std::optional<std::pair<int, int>> size;
        int pw = 0, ph = 0;
        std::error_code ec;
        const auto hiPath = pathOf(hiResName(asset));
        if (!std::filesystem::is_regular_file(path, ec)) {
            // The page carries only the sharper file of a picture that has one: the natural size is
            // half of it, as every pair is drawn.
            if (std::filesystem::is_regular_file(hiPath, ec) && pictureHeaderSize(hiPath, pw, ph)) {
                size.emplace((pw + 1) / 2, (ph + 1) / 2);
            } else {
                reportOnce(path, "image missing");
            }
        } else if (pictureHeaderSize(path, pw, ph)) {
            size.emplace(pw, ph);
        } else if (SDL_Surface* s = IMG_Load(path.string().c_str())) {
            // Neither a PNG nor a WebP: let the image library tell.
            size.emplace(s->w, s->h);
            SDL_FreeSurface(s);
        } else {
            reportOnce(path, "image unreadable");
        }
        it = sizes_.emplace(asset, size).first;
    }
    if (!it->second) {
        return false;
    }
    w = it->second->first;
    h = it->second->second;
    return true;
}

TTF_Font* Media::font(bool bold, int px) {
    px = std::clamp(px, 1, 1024);
    const auto key = std::make_pair(bold, px);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second;
    }
    TTF_Font* f = nullptr;
    if (ttfReady_) {
        f = TTF_OpenFont(fontFiles_[bold ? 1 : 0].c_str(), px);
        if (f == nullptr) {
            reportOnce(fontFiles_[bold ? 1 : 0], "font unreadable");
        }
    }
    fonts_.emplace(key, f);
    return f;
}

void Media::measure(const std::string& text, float size, bool bold, float& w, float& h) {
    const int px = std::max(1, static_cast<int>(std::lround(size)));
    const std::string valid = validUtf8(text);
    TTF_Font* f = font(bold, px);
    int tw = 0, th = 0;
    if (f != nullptr && TTF_SizeUTF8(f, valid.c_str(), &tw, &th) == 0) {
        w = static_cast<float>(tw);
        h = static_cast<float>(tw == 0 ? TTF_FontHeight(f) : th);
        return;
    }
    // No font at all: an estimate keeps layouts sane.
    std::size_t chars = 0;
    for (unsigned char c : valid) {
        chars += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    w = 0.6f * static_cast<float>(px) * static_cast<float>(chars);
    h = 1.2f * static_cast<float>(px);
}

bool MediaImages::naturalSize(const std::string& asset, float& w, float& h) {
    int pw = 0, ph = 0;
    if (media_->imageSize(asset, pw, ph)) {
        w = static_cast<float>(pw);
        h = static_cast<float>(ph);
    } else {
        w = h = kPlaceholderSize;
    }
    return true;
}

} // namespace tolvex::platform::sdl
