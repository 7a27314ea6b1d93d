#include "platform/sdl/audio.h"

#include "platform/sdl/media.h"

#include <SDL.h>
#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace tolvex::platform::sdl {

namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkSamples = 1024;

// Bytes of one millisecond of the mixer's samples: 16-bit stereo at kFrequency, which is what every
// sound is turned into when decoded.
constexpr double kBytesPerMs = kFrequency * 2 * 2 / 1000.0;

std::uint32_t le32(const unsigned char* b) {
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}
std::uint16_t le16(const unsigned char* b) {
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t be32(const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

// Sample frames of a PCM WAV file at the mixer's rate: its data chunk over its frame size.
std::optional<std::uint64_t> wavFrames(std::ifstream& in, std::uint64_t fileSize) {
    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
        std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool pcm = false;
    std::uint16_t frameBytes = 0;
    for (std::uint64_t at = 12; at + 8 <= fileSize;) {
        std::array<unsigned char, 8> chunk{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
            return std::nullopt;
        }
        const std::uint32_t size = le32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 16> fmt{};
            if (size < fmt.size() || !in.read(reinterpret_cast<char*>(fmt.data()), fmt.size())) {
                return std::nullopt;
            }
            const std::uint16_t channels = le16(fmt.data() + 2), bits = le16(fmt.data() + 14);
            frameBytes = le16(fmt.data() + 12);
            // Plain integer samples, mono or stereo, at the mixer's own rate: decoding keeps every frame.
            pcm = le16(fmt.data()) == 1 && (channels == 1 || channels == 2) &&
                  le32(fmt.data() + 4) == kFrequency && (bits == 8 || bits == 16) &&
                  frameBytes == channels * bits / 8;
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!pcm) {
                return std::nullopt;
            }
            // A data chunk cut short by the file's end holds what the file holds.
            const std::uint64_t bytes = std::min<std::uint64_t>(size, fileSize - at - 8);
            return bytes / frameBytes;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Sample frames of an MP3 file as the decoder gives them: the frame count of its Info (or Xing)
// tag times the samples of a frame, less the encoder's delay and padding that its LAME tag
// records and the decoder leaves out. Only layer III at the mixer's rate with both tags.
std::optional<std::uint64_t> mp3Frames(std::ifstream& in) {
    std::array<unsigned char, 10> id3{};
    if (!in.read(reinterpret_cast<char*>(id3.data()), id3.size())) {
        return std::nullopt;
    }
    std::uint64_t start = 0;
    if (std::memcmp(id3.data(), "ID3", 3) == 0) {
        // A tag in front of the sound: its size is written seven bits a byte.
        start = 10 + ((std::uint64_t{id3[6]} & 0x7F) << 21 | (std::uint64_t{id3[7]} & 0x7F) << 14 |
                      (std::uint64_t{id3[8]} & 0x7F) << 7 | (std::uint64_t{id3[9]} & 0x7F));
        start += (id3[5] & 0x10) != 0 ? 10 : 0;
    }
    // The frame header, the side information (at most 32 bytes), the Info tag's fields and the LAME tag.
    std::array<unsigned char, 4 + 32 + 120 + 24> b{};
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    if (!in.read(reinterpret_cast<char*>(b.data()), b.size())) {
        return std::nullopt;
    }
    const std::uint32_t header = be32(b.data());
    const std::uint32_t version = (header >> 19) & 3, layer = (header >> 17) & 3,
                        rateIndex = (header >> 10) & 3;
    if ((header & 0xFFE00000u) != 0xFFE00000u || version == 1 || layer != 1 || rateIndex == 3) {
        return std::nullopt;
    }
    constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
    const std::uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (rate != kFrequency) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3, mono = ((header >> 6) & 3) == 3;
    const std::size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const unsigned char* t = b.data() + tag;
    if (std::memcmp(t, "Info", 4) != 0 && std::memcmp(t, "Xing", 4) != 0) {
        return std::nullopt;
    }
    const std::uint32_t flags = be32(t + 4);
    if ((flags & 1) == 0) {
        return std::nullopt;
    }
    const std::uint64_t frames = be32(t + 8);
    const std::size_t lame =
        8 + 4 + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    const unsigned char* l = t + lame;
    if (std::memcmp(l, "LAME", 4) != 0) {
        return std::nullopt;
    }
    const std::uint64_t delay = (std::uint64_t{l[21]} << 4) | (l[22] >> 4);
    const std::uint64_t padding = ((std::uint64_t{l[22]} & 0x0F) << 8) | l[23];
    const std::uint64_t samples = frames * (mpeg1 ? 1152 : 576);
    if (samples < delay + padding) {
        return std::nullopt;
    }
    return samples - delay - padding;
}

// From now on SDL opens its silent driver, whatever the environment asks for.
void useSilentDriver() {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
}

// Opens the mixer on the audio driver already chosen; on failure the audio subsystem is let go.
bool openMixer(bool counted) {
    if (Mix_OpenAudio(kFrequency, AUDIO_S16SYS, 2, kChunkSamples) != 0) {
        if (counted) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return false;
    }
    // Decoders for the compressed formats; a missing one only fails its own files.
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    Mix_AllocateChannels(Audio::kChannels);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    return true;
}

bool startMixer() {
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openMixer(true);
}

// The silent driver, chosen directly rather than by a hint that other threads may be reading.
bool startSilentMixer() {
    const bool counted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (SDL_AudioInit("dummy") != 0) {
        if (counted) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return false;
    }
    return openMixer(counted);
}

using AlsaHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetAlsaHandler = int (*)(AlsaHandler);

void quietAlsa(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* /*fmt*/,
               ...) {}

// ALSA writes its complaints (eight lines when there is no card) straight to the terminal; the game
// says what matters in one line of its own instead. SDL opens the same library later.
void silenceAlsa() {
#if !defined(__EMSCRIPTEN__)
    static const bool silenced = [] {
        void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (lib == nullptr) {
            return false;
        }
        auto set = reinterpret_cast<SetAlsaHandler>(dlsym(lib, "snd_lib_error_set_handler"));
        return set != nullptr && set(quietAlsa) == 0;
    }();
    static_cast<void>(silenced);
#endif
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

std::optional<double> soundLengthFromHeader(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) {
        return std::nullopt;
    }
    auto frames = wavFrames(in, size);
    if (!frames) {
        in.clear();
        in.seekg(0);
        frames = mp3Frames(in);
    }
    if (!frames) {
        return std::nullopt;
    }
    // Worked out as the decoded length is, from the bytes the mixer would hold.
    return static_cast<double>(*frames * 4) / kBytesPerMs;
}

MixerAudio::MixerAudio(std::filesystem::path resourceDir, Log& log, Timing timing)
    : resourceDir_(std::move(resourceDir)), log_(log), timing_(timing) {
    if (timing_ == Timing::Virtual) {
        // Nothing is opened until a sound's header does not tell its length.
        started_ = true;
        return;
    }
#if defined(__EMSCRIPTEN__)
    // A page has no threads to spare: the browser opens its audio when it is first touched anyway.
    start();
    finishStart();
#else
    // Else a picture decoder starting at the same moment can leave SDL with no sample converter:
    // the theme then failed as "Unrecognized audio format" in a window without a sound card.
    settleProcessorFeatures();
    try {
        starter_ = std::thread([this] { start(); });
    } catch (const std::system_error&) {
        start();
        finishStart();
    }
#endif
}

void MixerAudio::start() {
    silenceAlsa();
    if (startMixer()) {
        open_ = owner_ = true;
    } else {
        // No sound device: the silent driver keeps every sound loading and running for its length.
        notes_.emplace_back("no sound card found: the game runs silent");
        open_ = owner_ = startSilentMixer();
        if (!open_) {
            notes_.push_back(std::string("audio: cannot start the mixer: ") + SDL_GetError());
        }
    }
    for (;;) {
        std::unique_lock lock(startMutex_);
        if (toDecode_.empty() || !open_) {
            started_ = true;
            return;
        }
        const SoundId id = toDecode_.front();
        toDecode_.erase(toDecode_.begin());
        Sound sound = sounds_[id - 1]; // the game thread only appends while this runs
        lock.unlock();
        decode(sound);
        lock.lock();
        decoded_.emplace_back(id, sound);
    }
}

void MixerAudio::finishStart() {
    if (starter_.joinable()) {
        starter_.join();
    }
    std::vector<std::pair<SoundId, Sound>> decoded;
    std::vector<std::string> notes;
    {
        std::lock_guard lock(startMutex_);
        decoded.swap(decoded_);
        notes.swap(notes_);
    }
    for (auto& [id, sound] : decoded) {
        sounds_[id - 1] = sound;
    }
    for (const std::string& line : notes) {
        log_.line(line);
    }
    if (!open_) {
        channels_.fill(Channel{});
        return;
    }
    Mix_Volume(-1, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
    for (int i = 0; i < kChannels; ++i) {
        if (channels_[i].waiting) {
            startChannel(i);
        }
    }
    if (paused_) {
        Mix_Pause(-1);
    }
}

void MixerAudio::decodeComing() {
    for (const SoundId id : coming_) {
        Sound& sound = sounds_[id - 1];
        sound.coming = false;
        if (open_) {
            decode(sound);
        } else {
            sound.error = "sound not loaded (no mixer)";
        }
    }
    coming_.clear();
    for (int i = 0; i < kChannels; ++i) {
        if (channels_[i].waiting) {
            startChannel(i);
        }
    }
}

MixerAudio::~MixerAudio() {
    finishStart();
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

bool MixerAudio::decode(Sound& sound) {
    const auto path = resourceDir_ / sound.asset;
    sound.chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.string().c_str(), "rb"), 1);
    if (sound.chunk == nullptr) {
        sound.error = std::string("sound unreadable (") + Mix_GetError() + ")";
        return false;
    }
    int freq = kFrequency, channels = 2;
    Uint16 format = AUDIO_S16SYS;
    Mix_QuerySpec(&freq, &format, &channels);
    const double bytesPerMs = freq * channels * (SDL_AUDIO_BITSIZE(format) / 8) / 1000.0;
    sound.ms = bytesPerMs > 0 ? sound.chunk->alen / bytesPerMs : 0;
    sound.loaded = true;
    return true;
}

bool MixerAudio::measure(Sound& sound) {
    // The theme alone took a third of a headless start to decode, only for its length.
    if (const auto ms = soundLengthFromHeader(resourceDir_ / sound.asset)) {
        sound.ms = *ms;
        sound.loaded = true;
        return true;
    }
    if (!open_) {
        open_ = sharedSilentMixer();
        if (!open_) {
            sound.error = "sound not loaded (no mixer)";
            if (!mixerFailed_) {
                mixerFailed_ = true;
                log_.line(std::string("audio: cannot start the mixer: ") + SDL_GetError());
            }
            return false;
        }
    }
    return decode(sound);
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
        if (timing_ == Timing::RealTime && everythingHere_ && !everythingHere_()) {
            sounds_.push_back({asset, nullptr, 0, false, true, {}});
            const SoundId id = static_cast<SoundId>(sounds_.size());
            coming_.push_back(id);
            byAsset_.emplace(asset, id);
            return id;
        }
        return fail("sound missing");
    }
    if (timing_ == Timing::Virtual) {
        Sound sound{asset, nullptr, 0, false, false, {}};
        if (!measure(sound)) {
            return fail(sound.error);
        }
        sounds_.push_back(sound);
        const SoundId id = static_cast<SoundId>(sounds_.size());
        byAsset_.emplace(asset, id);
        return id;
    }
    {
        // While the device is being opened the opener decodes it too, and the frame goes on.
        std::lock_guard lock(startMutex_);
        if (!started_) {
            sounds_.push_back({asset, nullptr, 0, false, false, {}});
            const SoundId id = static_cast<SoundId>(sounds_.size());
            toDecode_.push_back(id);
            byAsset_.emplace(asset, id);
            return id;
        }
    }
    finishStart();
    if (!open_) {
        return fail("sound not loaded (no mixer)");
    }
    Sound sound{asset, nullptr, 0, false, false, {}};
    if (!decode(sound)) {
        return fail(sound.error);
    }
    sounds_.push_back(sound);
    const SoundId id = static_cast<SoundId>(sounds_.size());
    byAsset_.emplace(asset, id);
    return id;
}

bool MixerAudio::busy(int index) const {
    if (timing_ == Timing::Virtual || channels_[index].waiting) {
        return channels_[index].busy;
    }
    return ready() && open_ && Mix_Playing(index) != 0;
}

void MixerAudio::startChannel(int index) {
    Channel& c = channels_[index];
    const Sound& sound = sounds_[c.sound - 1];
    c.waiting = false;
    if (sound.chunk == nullptr || Mix_PlayChannel(index, sound.chunk, c.loops) < 0) {
        if (!sound.error.empty() && reported_.insert(sound.asset).second) {
            log_.line(sound.error + ": " + (resourceDir_ / sound.asset).string());
        }
        c = Channel{};
    }
}

int MixerAudio::play(SoundId sound, int loops) {
    if (sound < 1 || sound > static_cast<SoundId>(sounds_.size())) {
        return 0;
    }
    // Until the opener is done a sound may still be on its way; after that, one without samples
    // could not be loaded.
    const bool decoded = sounds_[sound - 1].loaded;
    if (!decoded && !sounds_[sound - 1].coming && (timing_ == Timing::Virtual || ready())) {
        return 0;
    }
    loops = std::max(-1, loops);
    for (int i = 0; i < kChannels; ++i) {
        if (busy(i)) {
            continue;
        }
        if (timing_ == Timing::RealTime && decoded &&
            Mix_PlayChannel(i, sounds_[sound - 1].chunk, loops) < 0) {
            return 0;
        }
        const double length = sounds_[sound - 1].ms;
        channels_[i] = Channel{
            sound, loops, loops < 0 ? std::numeric_limits<double>::infinity() : nowMs_ + length * (loops + 1),
            true, !decoded};
        return i + 1;
    }
    return 0;
}

void MixerAudio::stop(int channel) {
    const bool mixing = timing_ == Timing::RealTime && ready() && open_;
    if (channel == 0) {
        if (mixing) {
            Mix_HaltChannel(-1);
        }
        channels_.fill(Channel{});
        return;
    }
    if (channel < 1 || channel > kChannels) {
        return;
    }
    if (mixing) {
        Mix_HaltChannel(channel - 1);
    }
    channels_[channel - 1] = Channel{};
}

void MixerAudio::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (timing_ == Timing::RealTime && ready() && open_) {
        Mix_Volume(-1, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
    }
}

void MixerAudio::pauseAll(bool paused) {
    paused_ = paused;
    if (timing_ == Timing::RealTime && ready() && open_) {
        if (paused) {
            Mix_Pause(-1);
        } else {
            Mix_Resume(-1);
        }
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

void MixerAudio::update(Millis now) {
    nowMs_ = now.count();
    if (timing_ != Timing::Virtual) {
        if (!ready() && started_) {
            finishStart();
        }
        if (!coming_.empty() && ready() && everythingHere_()) {
            decodeComing();
        }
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
