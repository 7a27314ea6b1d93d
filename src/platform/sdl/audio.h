#pragma once

#include "platform/engine/log.h"
#include "platform/engine/services.h"

#include <SDL_mixer.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::platform::sdl {

/// A sound file's length in milliseconds read from its header alone, as long as the mixer would
/// decode it: 8- or 16-bit PCM WAV, and MP3 with an Info (or Xing) and a LAME tag, both at the
/// mixer's rate. Null for any other file, which has to be decoded to be measured.
std::optional<double> soundLengthFromHeader(const std::filesystem::path& file);

/// The mixer: sounds decoded fully into memory with SDL_mixer, channels 1..16 on mixer channels
/// 0..15, one overall volume.
///
/// RealTime plays through the sound device (or, when there is none, through SDL's silent "dummy"
/// driver, so sounds still load and run for their length). Virtual never plays anything: it reads
/// each sound's length from its file's header (decoding, on the dummy driver, only a file whose
/// header does not tell), and a channel stays busy from `play` until
/// start + length * (loops + 1) of the clock given to `update` (for ever with loops -1), so the same
/// script always gives the same channels.
///
/// RealTime opens the device and decodes the first sounds on a thread of its own, so the first
/// frame need not wait for them: a sound asked for meanwhile holds its channel and starts the
/// frame after it is decoded. When there is no sound card the log says so in one plain line.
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
    void update(Millis now) override;

    /// Pauses every channel while the window is not seen, and resumes them where they were.
    void pauseAll(bool paused);
    /// True once the device is open (or known to be missing) and the first sounds are decoded.
    bool ready() const { return !starter_.joinable(); }
    /// Where some files come after the start (the page): while `everythingHere` says no, a sound
    /// whose file is not here yet loads as one on its way, a channel asked to play it waits, and
    /// both go on the frame its file comes. Else a missing file is a sound that cannot be loaded.
    void waitForFiles(std::function<bool()> everythingHere) { everythingHere_ = std::move(everythingHere); }

private:
    struct Sound {
        std::string asset;
        Mix_Chunk* chunk = nullptr;
        double ms = 0;
        bool loaded = false; // decoded, or (Virtual) its length known
        bool coming = false; // its file is on its way
        std::string error;   // why it could not be decoded
    };
    struct Channel {
        SoundId sound = 0;
        int loops = 0;
        double endMs = 0;
        bool busy = false;
        bool waiting = false; // asked to play before its sound was decoded
    };
    bool busy(int index) const;
    // The device opener's thread: opens, then decodes whatever was asked for meanwhile.
    void start();
    // Waits for the opener, logs what it found and starts the channels that were waiting.
    void finishStart();
    bool decode(Sound& sound);
    // Virtual timing: the length from the header, else from decoding.
    bool measure(Sound& sound);
    void startChannel(int index);
    // Decodes the sounds on their way once their files are here and starts the channels waiting.
    void decodeComing();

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
    std::thread starter_;
    std::atomic<bool> started_{false};
    std::mutex startMutex_;         // guards the two below while the opener runs
    std::vector<SoundId> toDecode_; // sounds loaded before the device was open
    std::vector<std::pair<SoundId, Sound>> decoded_;
    std::vector<std::string> notes_; // lines for the log, written on the game thread
    bool paused_ = false;
    bool mixerFailed_ = false; // said once in the log
    std::function<bool()> everythingHere_;
    std::vector<SoundId> coming_; // sounds whose files were not here yet
};

} // namespace tolvex::platform::sdl
