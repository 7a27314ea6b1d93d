#pragma once

#include "app/config.h"
#include "app/rateit.h"
#include "app/run_journal.h"
#include "platform/engine/platform.h"
#include "platform/engine/store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvex::competition {
class ProofDesk;
}

namespace tolvex::app {

/// The single object holding the magnet upgrade level.
class Magnet {
public:
    void initialize() { magnetvalue = 1; }
    std::int64_t getMagnetValue() const { return magnetvalue; }
    void setMagnetValue(std::int64_t value) { magnetvalue = value; }

    /// No level until `initialize` or `setMagnetValue`; loading the preferences always sets one.
    std::int64_t magnetvalue = 0;
};

// The player's details in the "preferences" store, read by several screens at the moment they need
// them.
inline constexpr const char* kUsernameKey = "username";
inline constexpr const char* kUsercountryKey = "usercountry";
/// The longest name or country kept, in bytes (as much as the world board keeps); a paste of any
/// length is cut to its first whole characters where it is typed and where it is saved.
inline constexpr std::size_t kMaxPlayerTextBytes = 64;
/// `text` cut to at most `kMaxPlayerTextBytes`, never inside a character.
std::string limitedPlayerText(std::string text);

/// The menu's line while the progress cannot be kept.
inline constexpr const char* kCannotSaveNotice = "Progress cannot be saved";
inline constexpr const char* kOtherCopyNotice = "The game is open twice: progress here cannot be saved";

using Costs = std::array<std::int64_t, 6>;
inline constexpr Costs kUpgradeCosts = {100, 200, 400, 800, 1600, 3200};

/// The game's global state, shared by every scene, with its start-up values.
struct Globals {
    float centerX = 240;
    float centerY = 160;
    bool withBackgroundMousic = true;
    platform::SoundId theme_sound = 0;
    std::int64_t totalcoins = 0;
    std::int64_t giftValue = 1;
    std::int64_t shieldValue = 1;
    Magnet* myMagnet = nullptr;
    Costs magnetCosts = kUpgradeCosts;
    Costs giftCosts = kUpgradeCosts;
    Costs shieldCosts = kUpgradeCosts;
    std::int64_t temptotalcoins = 0;
    std::int64_t tempworldcompetitiontotalcoins = 0;
    bool showAdvertisments = false;
    std::string Mainusername;
    std::string Mainusercountry;
    nlohmann::json stagesLocked = nlohmann::json::array();
};

/// What lives for the whole process: the platform, the build settings, the global state, the one
/// preferences store, the magnet, and the gift tallies of the two run modes. Every scene gets it.
class Game {
public:
    Game(platform::Platform& platform, Config config);

    platform::Platform& platform;
    Config config;
    Globals g;
    platform::KeyValueStore prefs;

    /// Runs the start-up sequence once: store, catalogue, status bar, centre, start-up values,
    /// theme music, preferences, music, main menu. The scenes are registered before it.
    void start();

    /// Returns the game's one magnet: asking for a new one gives the same object.
    Magnet& newMagnet() { return magnet_; }

    /// Refreshes the global state from the store.
    void loadPrefs();
    /// Writes the global state to the store and saves it.
    void savePrefs();

    /// Sets the overall volume, then plays `sound` on the first free channel `loops` more times
    /// (-1: endlessly). `channel` is accepted and not used. Returns the channel.
    int playLoopSound(platform::SoundId sound, int channel, int loops, float volume);
    /// The theme from its beginning, endlessly, setting the overall volume to 0.6: at start-up and
    /// when the music is turned on.
    void playTheme() { playLoopSound(g.theme_sound, 1, -1, 0.6f); }
    /// Plays a loaded sound once at the present overall volume, music on or off.
    int play_sound(platform::SoundId sound);

    /// The rating link module: made once, kept until the game ends.
    RateIt rateit;

    /// The gift tally of each run mode: lives as long as the process.
    double addmetersFree = 0;
    double addmetersCompetition = 0;

    /// Hears every run start and end (the recorder); none in a bare game.
    std::unique_ptr<RunJournal> runJournal;
    /// The world competition's tickets and proofs (competition/proofs.h), made when first asked for;
    /// let go before the recorder it is hooked to.
    std::shared_ptr<competition::ProofDesk> proofDesk;
    /// Told when a competition run may come next (the mode selection), so that the world
    /// competition asks for the run's ticket meanwhile; set by the scene list, empty without it.
    std::function<void()> competitionMayCome;

    /// The global state as the driver dumps it.
    nlohmann::json dumpGlobals() const;

private:
    // Tells the platform whether the progress can be kept, for the menu's line.
    void reportStorage();

    Magnet magnet_;
};

} // namespace tolvex::app
