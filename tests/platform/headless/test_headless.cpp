/*
 * Checks on the headless backend how long sounds occupy mixer channels, which channel a play gets,
 * and that ad calls and opened links are kept as records. The fixture writes silent WAV files into
 * a temporary resources folder and builds a Platform over it, so the expected lengths are known
 * beforehand. The tests move time by hand: through tick() for the platform's own audio, or by
 * giving update() a time when they build a MixerAudio in Virtual timing. One test stands outside
 * the fixture and compares the lengths read from file headers with what SDL_mixer decodes.
 */
#include "platform/headless/headless.h"
#include "platform/sdl/audio.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

// Silence of a given length: 16-bit mono PCM, at 44.1 kHz unless told.
void writeWav(const std::filesystem::path& file, int ms, std::uint32_t rate = 44100) {
    std::filesystem::create_directories(file.parent_path());
    // 500 ms at 44100 Hz gives 22050 samples and 44100 bytes. The product is taken in 32 bits
    // before the division, so at this rate a length above about 97 seconds would wrap round.
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(ms) / 1000, bytes = samples * 2;
    std::ofstream out(file, std::ios::binary);
    // Writes the value's bytes in memory order, which on a little-endian host is the order a RIFF
    // file needs.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of headers less 8, plus the
    // samples, so 44136 for half.wav.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> zeros(bytes, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

/// The headless backend over a resources folder with two sounds of known length.
class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() {
        writeWav(resources_.path() / "media/half.wav", 500);
        writeWav(resources_.path() / "media/second.wav", 1000);
        // At half the mixer's rate its header does not tell the decoded length: it is decoded.
        writeWav(resources_.path() / "media/slow.wav", 1000, 22050);
        PlatformSettings s;
        s.resourceDir = resources_.path();
        s.dataDir = data_.path();
        platform_ = std::make_unique<Platform>(
            s, [this](Platform& pl) { return headless::makeBackend(pl, records_); });
    }

    Platform& p() { return *platform_; }
    std::size_t logLinesWith(const std::string& needle) { return testing::linesWith(p().log, needle); }

    // The folders and records_ are declared before platform_ so that they are destroyed after it:
    // the backend inside the platform writes into records_, and the platform works on both
    // folders.
    testing::TempDir resources_;
    testing::TempDir data_;
    headless::Records records_;
    std::unique_ptr<Platform> platform_;
};

TEST_F(HeadlessTest, ChannelsFollowThePlatformClock) {
    Audio& audio = p().audio();
    const SoundId half = audio.load("media/half.wav");
    ASSERT_GT(half, 0);
    EXPECT_EQ(audio.load("media/half.wav"), half); // decoded once
    // Channels are numbered from 1, because 0 is the answer when nothing could be played. Zero
    // loops means one play.
    EXPECT_EQ(audio.play(half, 0), 1);
    // 500 ms is fifteen frames: busy through the fourteenth, free at the fifteenth.
    for (int i = 0; i < 14; ++i) {
        p().tick();
    }
    ASSERT_EQ(audio.playing().size(), 1u);
    EXPECT_EQ(audio.playing()[0].asset, "media/half.wav");
    p().tick();
    EXPECT_TRUE(audio.playing().empty());
}

// A channel is busy for the length times (loops + 1): half.wav with 2 loops takes 500 * 3 = 1500
// ms, so it is still busy at 1499 and free at 1500.
TEST_F(HeadlessTest, ChannelLengthIsTheSoundTimesItsPlays) {
    struct Case {
        const char* asset;
        int loops;
        double busyAt, freeAt; // ms after the start
    };
    const Case cases[] = {
        {"media/half.wav", 0, 499, 500},    {"media/half.wav", 2, 1499, 1500},
        {"media/second.wav", 0, 999, 1000}, {"media/second.wav", 1, 1999, 2000},
        {"media/second.wav", -1, 1e9, -1}, // without end
        {"media/slow.wav", 0, 999, 1000},   {"media/slow.wav", 1, 1999, 2000},
    };
    for (const Case& c : cases) {
        // A new mixer for each case starts with all channels free, which is why play() must answer
        // 1 each time.
        sdl::MixerAudio audio(resources_.path(), p().log, sdl::MixerAudio::Timing::Virtual);
        const SoundId id = audio.load(c.asset);
        ASSERT_GT(id, 0);
        // The clock stands at 1000 before the start, so an end wrongly counted from zero would
        // free the channel too early and fail the busy check.
        audio.update(Millis{1000});
        ASSERT_EQ(audio.play(id, c.loops), 1);
        audio.update(Millis{1000 + c.busyAt});
        ASSERT_EQ(audio.playing().size(), 1u) << c.asset << " loops " << c.loops;
        EXPECT_EQ(audio.playing()[0].loops, c.loops);
        // A negative freeAt marks the endless case, which is only checked to be still busy after
        // 1e9 ms.
        if (c.freeAt >= 0) {
            audio.update(Millis{1000 + c.freeAt});
            EXPECT_TRUE(audio.playing().empty()) << c.asset << " loops " << c.loops;
        }
    }
}

// Headless timing reads a sound's length from its file's header instead of decoding the whole
// file (the theme took a third of a start); the channels then stay busy exactly as long as before.
TEST(SoundLength, TheHeaderGivesTheDecodedLengthOfEveryGameSound) {
    // Mix_QuerySpec returns 0 while no device is open. The test opens a mixer only then, and
    // closes only what it opened, so a mixer already in use is left alone.
    const bool ownMixer = Mix_QuerySpec(nullptr, nullptr, nullptr) == 0;
    if (ownMixer) {
        // The dummy driver needs no sound hardware, and the override priority makes the hint win
        // over an SDL_AUDIODRIVER environment variable.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
        Mix_Init(MIX_INIT_MP3);
    }
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
    ASSERT_EQ(freq, 44100);
    // For 16-bit stereo at 44100 Hz this is 44100 * 2 * 2 / 1000 = 176.4 bytes per millisecond.
    // SDL_mixer converts a loaded chunk to the device's format, so alen must be divided by the
    // opened format's rate and not the file's.
    const double bytesPerMs = freq * channels * (SDL_AUDIO_BITSIZE(format) / 8) / 1000.0;
    std::size_t sounds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / "media/sounds")) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto header = sdl::soundLengthFromHeader(entry.path());
        ASSERT_TRUE(header.has_value()) << "the game's own sounds all carry their length in their header";
        // The final 1 hands the stream to SDL_mixer to close.
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(entry.path().string().c_str(), "rb"), 1);
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        // Compared exactly, without a tolerance: a header length that is one sample off fails.
        EXPECT_EQ(*header, chunk->alen / bytesPerMs);
        Mix_FreeChunk(chunk);
        ++sounds;
    }
    EXPECT_GE(sounds, 7u) << "the theme and the effects";
    // Not a sound at all, or not there: nothing is made up.
    const testing::TempDir dir;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read.
    std::ofstream(dir.path() / "noise.mp3") << "not a sound";
    EXPECT_FALSE(sdl::soundLengthFromHeader(dir.path() / "noise.mp3"));
    EXPECT_FALSE(sdl::soundLengthFromHeader(dir.path() / "none.mp3"));
    if (ownMixer) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

TEST_F(HeadlessTest, ChannelsAreTakenFirstFreeAndStopFreesThem) {
    sdl::MixerAudio audio(resources_.path(), p().log, sdl::MixerAudio::Timing::Virtual);
    const SoundId id = audio.load("media/second.wav");
    ASSERT_GT(id, 0);
    // Endless plays keep the channels occupied without the clock having to stand at a particular
    // time.
    for (int ch = 1; ch <= Audio::kChannels; ++ch) {
        EXPECT_EQ(audio.play(id, -1), ch);
    }
    EXPECT_EQ(audio.play(id, 0), 0); // every channel busy
    audio.stop(5);
    audio.stop(2);
    // The lowest free number is taken first, whatever the order of stopping: 5 was stopped before
    // 2, yet 2 is given out first.
    EXPECT_EQ(audio.play(id, 0), 2);
    EXPECT_EQ(audio.play(id, 0), 5);
    EXPECT_EQ(audio.playing().size(), static_cast<std::size_t>(Audio::kChannels));
    // Channel 0 stands for all channels here.
    audio.stop(0);
    EXPECT_TRUE(audio.playing().empty());
    EXPECT_EQ(audio.play(id, 0), 1);
    EXPECT_EQ(audio.play(SoundId{99}, 0), 0); // never loaded
    audio.setVolume(0.25f);
    EXPECT_FLOAT_EQ(audio.volume(), 0.25f);
}

TEST_F(HeadlessTest, MissingSoundLoadsAsNothingAndIsLoggedOnce) {
    const std::string asset = "media/none.wav";
    EXPECT_EQ(p().audio().load(asset), 0);
    EXPECT_EQ(p().audio().load(asset), 0);
    // The 0 from a failed load can be passed on to play(), which then takes no channel.
    EXPECT_EQ(p().audio().play(0, 0), 0);
    EXPECT_EQ(logLinesWith((resources_.path() / asset).string()), 1u);
}

TEST_F(HeadlessTest, AdsAreRecordedWithoutTheAppId) {
    p().ads().init("vungle", "secret-app-id-123");
    p().ads().show("interstitial");
    ASSERT_EQ(records_.ads.size(), 2u);
    EXPECT_EQ(records_.ads[0]["call"], "init");
    EXPECT_EQ(records_.ads[0]["provider"], "vungle");
    // Comparing the whole object also rules out extra fields.
    EXPECT_EQ(records_.ads[1], (nlohmann::json{{"call", "show"}, {"kind", "interstitial"}}));
    // Searching the dumped text finds the id under any key and in either record.
    EXPECT_EQ(records_.ads.dump().find("secret-app-id-123"), std::string::npos);
    p().system().openUrl("https://example.invalid/app");
    EXPECT_EQ(records_.urls, std::vector<std::string>{"https://example.invalid/app"});
}

} // namespace
} // namespace tolvex::platform
