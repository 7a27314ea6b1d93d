#include "platform/sdl/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tolvex::platform::sdl {
namespace {

// The window's mixer opens its device and decodes the first sounds on a thread of its own, says in
// one line when there is no sound card, and pauses every channel while the window is not seen.
TEST(WindowAudio, StartsOffTheFirstFrameSaysWhenSilentAndPauses) {
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "another mixer is open in this process; the test needs the device to itself";
    }
    struct Case {
        const char* driver;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"dummy", {}},
        // A driver that starts but whose device cannot be opened, as ALSA without a card.
        {"disk", {"no sound card found: the game runs silent"}},
    };
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/tolvex-sound.raw", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, c.driver, SDL_HINT_OVERRIDE);
        Log log;
        MixerAudio audio(TOLVEX_SOURCE_RESOURCES, log, MixerAudio::Timing::RealTime);
        // The theme is asked for at once, as start-up does, whether or not it is decoded yet.
        const SoundId theme = audio.load("media/sounds/life.wav");
        ASSERT_GT(theme, 0);
        audio.setVolume(0.6f);
        const int channel = audio.play(theme, -1);
        ASSERT_GT(channel, 0);
        ASSERT_EQ(audio.playing().size(), 1u) << "the channel is taken while the sound decodes";
        // A bound, not a measure: a busy machine may take seconds to decode.
        for (int i = 0; i < 6000 && !audio.ready(); ++i) {
            SDL_Delay(10);
            audio.update(Millis{0});
        }
        ASSERT_TRUE(audio.ready());
        EXPECT_EQ(Mix_Playing(channel - 1), 1) << "the waiting sound starts once decoded";
        EXPECT_EQ(Mix_Volume(channel - 1, -1), static_cast<int>(0.6f * MIX_MAX_VOLUME + 0.5f));
        EXPECT_EQ(log.lines(), c.lines);

        // The mixer marks a paused channel with SDL's tick count, which reads as "not paused" in
        // SDL's first millisecond; a fast start reaches this line that soon.
        while (SDL_GetTicks() == 0) {
            SDL_Delay(1);
        }
        audio.pauseAll(true);
        EXPECT_EQ(Mix_Paused(channel - 1), 1);
        EXPECT_EQ(audio.playing().size(), 1u) << "a paused sound is still the channel's";
        audio.pauseAll(false);
        EXPECT_EQ(Mix_Paused(channel - 1), 0);

        // Sounds loaded later decode at once and play at once.
        const SoundId effect = audio.load("media/sounds/run.wav");
        const int second = audio.play(effect, 0);
        EXPECT_NE(second, channel);
        EXPECT_EQ(Mix_Playing(second - 1), 1);
        audio.stop(0);
        EXPECT_TRUE(audio.playing().empty());
    }
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
}

} // namespace
} // namespace tolvex::platform::sdl
