#pragma once

#include "platform/engine/millis.h"

#include <string>
#include <vector>

namespace tolvex::platform {

using SoundId = int;

/// The audio mixer: sounds decoded fully into memory, channels 1..kChannels, one overall volume.
class Audio {
public:
    static constexpr int kChannels = 16;
    struct Playing {
        int channel;
        std::string asset;
        int loops;
    };
    virtual ~Audio() = default;
    /// Decodes the file completely; returns an id > 0, or 0 when it cannot be loaded (logged).
    virtual SoundId load(const std::string& asset) = 0;
    /// Plays on the first free channel, repeating `loops` more times (-1: without end). Returns the
    /// channel, or 0 when no channel is free or the sound is not loaded.
    virtual int play(SoundId sound, int loops) = 0;
    /// Stops one channel; 0 stops every channel.
    virtual void stop(int channel) = 0;
    /// Overall volume for every channel, 0 to 1.
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    /// What is playing now, by channel.
    virtual std::vector<Playing> playing() const = 0;
    /// Called once per frame with the platform clock, so finished channels become free.
    virtual void update(Millis now) = 0;
};

/// Interstitial advertisements.
class Ads {
public:
    virtual ~Ads() = default;
    virtual void init(const std::string& provider, const std::string& appId) = 0;
    virtual void show(const std::string& kind) = 0;
};

/// What the operating system offers the game.
class System {
public:
    virtual ~System() = default;
    /// Asks the system to open a link (the store application); the result is not observed.
    virtual void openUrl(const std::string& url) = 0;
    /// The device's identifier, "" when there is none.
    virtual std::string deviceId() = 0;
    virtual void hideStatusBar() = 0;
    /// Focus for typing: the field that receives text, or none. Shows or hides the on-screen
    /// keyboard where the system has one.
    virtual void setTextInputActive(bool active) = 0;
};

} // namespace tolvex::platform
