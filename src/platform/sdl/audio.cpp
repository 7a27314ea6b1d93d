#include "platform/sdl/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvex::platform::sdl {

namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkSamples = 1024;

// From now on SDL opens its silent driver, whatever the environment asks for.
void useSilentDriver() {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
}

bool startMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (Mix_OpenAudio(kFrequency, AUDIO_S16SYS, 2, kChunkSamples) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Decoders for the compressed formats; a missing one only fails its own files.
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    Mix_AllocateChannels(Audio::kChannels);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    return true;
}

// Virtual timing only decodes. Closing the silent device waits for its thread (tens of ms), so it
// is opened once and kept for the life of the process: a test suite makes hundreds of platforms.
bool sharedSilentMixer() {
    static const bool open = [] {
        useSilentDriver();
        return startMixer();
    }();
    return open;
}

} // namespace

MixerAudio::MixerAudio(std::filesystem::path resourceDir, Log& log, Timing timing)
    : resourceDir_(std::move(resourceDir)), log_(log), timing_(timing) {
    if (timing_ == Timing::Virtual) {
        open_ = sharedSilentMixer();
    } else if (startMixer()) {
        open_ = owner_ = true;
    } else {
        // No sound device: the silent driver keeps every sound loading and running for its length.
        log_.line(std::string("audio: no sound device (") + SDL_GetError() + "), sounds play unheard");
        useSilentDriver();
        open_ = owner_ = startMixer();
    }
    if (!open_) {
        log_.line(std::string("audio: cannot start the mixer: ") + SDL_GetError());
    }
}

MixerAudio::~MixerAudio() {
    if (open_ && timing_ == Timing::RealTime) {
        Mix_HaltChannel(-1);
    }
    for (Sound& s : sounds_) {
        if (s.chunk != nullptr) {
            Mix_FreeChunk(s.chunk);
        }
    }
    if (owner_) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

SoundId MixerAudio::load(const std::string& asset) {
    if (auto it = byAsset_.find(asset); it != byAsset_.end()) {
        return it->second;
    }
    const auto path = resourceDir_ / asset;
    const auto fail = [&](const std::string& what) {
        if (reported_.insert(path.string()).second) {
            log_.line(what + ": " + path.string());
        }
        return SoundId{0};
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return fail("sound missing");
    }
    if (!open_) {
        return fail("sound not loaded (no mixer)");
    }
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.string().c_str(), "rb"), 1);
    if (chunk == nullptr) {
        return fail(std::string("sound unreadable (") + Mix_GetError() + ")");
    }
    int freq = kFrequency, channels = 2;
    Uint16 format = AUDIO_S16SYS;
    Mix_QuerySpec(&freq, &format, &channels);
    const double bytesPerMs = freq * channels * (SDL_AUDIO_BITSIZE(format) / 8) / 1000.0;
    sounds_.push_back({asset, chunk, bytesPerMs > 0 ? chunk->alen / bytesPerMs : 0});
    const SoundId id = static_cast<SoundId>(sounds_.size());
    byAsset_.emplace(asset, id);
    return id;
}

bool MixerAudio::busy(int index) const {
    if (timing_ == Timing::Virtual) {
        return channels_[index].busy;
    }
    return open_ && Mix_Playing(index) != 0;
}

int MixerAudio::play(SoundId sound, int loops) {
    if (sound < 1 || sound > static_cast<SoundId>(sounds_.size())) {
        return 0;
    }
    loops = std::max(-1, loops);
    for (int i = 0; i < kChannels; ++i) {
        if (busy(i)) {
            continue;
        }
        if (timing_ == Timing::RealTime && Mix_PlayChannel(i, sounds_[sound - 1].chunk, loops) < 0) {
            return 0;
        }
        const double length = sounds_[sound - 1].ms;
        channels_[i] = Channel{
            sound, loops, loops < 0 ? std::numeric_limits<double>::infinity() : nowMs_ + length * (loops + 1),
            true};
        return i + 1;
    }
    return 0;
}

void MixerAudio::stop(int channel) {
    if (channel == 0) {
        if (open_ && timing_ == Timing::RealTime) {
            Mix_HaltChannel(-1);
        }
        channels_.fill(Channel{});
        return;
    }
    if (channel < 1 || channel > kChannels) {
        return;
    }
    if (open_ && timing_ == Timing::RealTime) {
        Mix_HaltChannel(channel - 1);
    }
    channels_[channel - 1] = Channel{};
}

void MixerAudio::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (open_ && timing_ == Timing::RealTime) {
        Mix_Volume(-1, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
    }
}

std::vector<Audio::Playing> MixerAudio::playing() const {
    std::vector<Playing> list;
    for (int i = 0; i < kChannels; ++i) {
        if (busy(i) && channels_[i].sound > 0) {
            list.push_back({i + 1, sounds_[channels_[i].sound - 1].asset, channels_[i].loops});
        }
    }
    return list;
}

void MixerAudio::update(double nowMs) {
    nowMs_ = nowMs;
    if (timing_ != Timing::Virtual) {
        return;
    }
    for (Channel& c : channels_) {
        // Frame times are sums of 1000/30: allow for the rounding.
        if (c.busy && nowMs_ >= c.endMs - 1e-6) {
            c = Channel{};
        }
    }
}

} // namespace tolvex::platform::sdl
