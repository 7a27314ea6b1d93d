#pragma once

#include "platform/log.h"
#include "platform/services.h"

#include <SDL_mixer.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvex::platform::sdl {

/// The mixer: sounds decoded fully into memory with SDL_mixer, channels 1..16 on mixer channels
/// 0..15, one overall volume.
///
/// RealTime plays through the sound device (or, when there is none, through SDL's silent "dummy"
/// driver, so sounds still load and run for their length). Virtual never plays anything: it decodes
/// on the dummy driver to learn each sound's length, and a channel stays busy from `play` until
/// start + length * (loops + 1) of the clock given to `update` (for ever with loops -1), so the same
/// script always gives the same channels.
class MixerAudio : public Audio {
public:
    enum class Timing { RealTime, Virtual };

    MixerAudio(std::filesystem::path resourceDir, Log& log, Timing timing);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    SoundId load(const std::string& asset) override;
    int play(SoundId sound, int loops) override;
    void stop(int channel) override;
    void setVolume(float volume) override;
    float volume() const override { return volume_; }
    std::vector<Playing> playing() const override;
    void update(double nowMs) override;

private:
    struct Sound {
        std::string asset;
        Mix_Chunk* chunk = nullptr;
        double ms = 0;
    };
    struct Channel {
        SoundId sound = 0;
        int loops = 0;
        double endMs = 0;
        bool busy = false;
    };
    bool busy(int index) const;

    std::filesystem::path resourceDir_;
    Log& log_;
    Timing timing_;
    bool open_ = false;
    bool owner_ = false; // this object opened the mixer and closes it
    float volume_ = 1;
    double nowMs_ = 0;
    std::vector<Sound> sounds_; // id - 1
    std::map<std::string, SoundId> byAsset_;
    std::set<std::string> reported_;
    std::array<Channel, kChannels> channels_{};
};

} // namespace tolvex::platform::sdl
