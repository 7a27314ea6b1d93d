#include "app/game.h"

#include "app/catalogue.h"
#include "app/scenes.h"

namespace tolvex::app {

std::string limitedPlayerText(std::string text) {
    if (text.size() <= kMaxPlayerTextBytes) {
        return text;
    }
    std::size_t end = kMaxPlayerTextBytes;
    // Back to the start of the character the cut falls in (UTF-8 continuation bytes are 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    text.resize(end);
    return text;
}

Game::Game(platform::Platform& p, Config c)
    : platform(p), config(std::move(c)), prefs(p.settings().dataDir, "preferences", p.log) {}

// Once per launch, in this order.
void Game::start() {
    // The store "preferences" is opened with the game object; the catalogue is compiled in; the
    // scenes were registered by whoever started the game.
    // Full screen on phones.
    platform.system().hideStatusBar();
    // The start-up values.
    g = Globals{};
    g.centerX = platform::kContentWidth / 2;
    g.centerY = platform::kContentHeight / 2;
    g.myMagnet = &newMagnet();
    // The theme, decoded once and kept for the whole process.
    g.theme_sound = platform.audio().load(catalogue::screenElements.musicTracks1);
    // The stored progress, then the music, then the menu without a transition.
    loadPrefs();
    playTheme();
    platform.scenes().gotoScene("menu");
}

void Game::loadPrefs() {
    prefs.load();
    g.totalcoins = prefs.getInt("totalcoins").value_or(0);
    if (auto m = prefs.getInt("magnetvalue")) {
        g.myMagnet->setMagnetValue(*m);
    } else {
        g.myMagnet->initialize();
    }
    g.giftValue = prefs.getInt("giftValue").value_or(1);
    g.shieldValue = prefs.getInt("shieldValue").value_or(1);
    g.Mainusername = prefs.getString(kUsernameKey).value_or("");
    g.Mainusercountry = prefs.getString(kUsercountryKey).value_or("");
    reportStorage();
}

void Game::savePrefs() {
    prefs.setList("stagesLocked", g.stagesLocked);
    prefs.setInt("totalcoins", g.totalcoins);
    prefs.setInt("magnetvalue", g.myMagnet->getMagnetValue());
    prefs.setInt("giftValue", g.giftValue);
    prefs.setInt("shieldValue", g.shieldValue);
    prefs.setString(kUsernameKey, limitedPlayerText(g.Mainusername));
    prefs.setString(kUsercountryKey, limitedPlayerText(g.Mainusercountry));
    prefs.save();
    reportStorage();
}

void Game::reportStorage() {
    // Values in memory that differ from the disk's are changes a save could not keep (unless saves
    // are held on purpose: a watched or self-playing game stores nothing).
    const bool unsaved = !prefs.savesHeld() && prefs.content() != prefs.saved();
    const char* notice = prefs.keptByAnotherCopy()      ? kOtherCopyNotice
                         : !prefs.readable() || unsaved ? kCannotSaveNotice
                                                        : "";
    std::string& shown = platform.storageNotice;
    // A notice the page gave (the browser refuses storage) is not the store's to take back.
    if (*notice != '\0' || shown == kOtherCopyNotice || shown == kCannotSaveNotice) {
        shown = notice;
    }
}

int Game::playLoopSound(platform::SoundId sound, int /*channel*/, int loops, float volume) {
    platform.audio().setVolume(volume);
    return platform.audio().play(sound, loops);
}

int Game::play_sound(platform::SoundId sound) {
    return platform.audio().play(sound, 0);
}

nlohmann::json Game::dumpGlobals() const {
    return {
        {"centerX", g.centerX},
        {"centerY", g.centerY},
        {"withBackgroundMousic", g.withBackgroundMousic},
        {"theme_sound", g.theme_sound != 0 ? catalogue::screenElements.musicTracks1 : ""},
        {"totalcoins", g.totalcoins},
        {"giftValue", g.giftValue},
        {"shieldValue", g.shieldValue},
        {"myMagnet", g.myMagnet != nullptr ? g.myMagnet->getMagnetValue() : 0},
        {"magnetCosts", g.magnetCosts},
        {"giftCosts", g.giftCosts},
        {"shieldCosts", g.shieldCosts},
        {"temptotalcoins", g.temptotalcoins},
        {"tempworldcompetitiontotalcoins", g.tempworldcompetitiontotalcoins},
        {"showAdvertisments", g.showAdvertisments},
        {"Mainusername", g.Mainusername},
        {"Mainusercountry", g.Mainusercountry},
        {"stagesLocked", g.stagesLocked},
    };
}

} // namespace tolvex::app
