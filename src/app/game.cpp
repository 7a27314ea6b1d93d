#include "app/game.h"

#include "app/catalogue.h"
#include "app/scenes.h"

namespace tolvex::app {

Game::Game(platform::Platform& p, Config c)
    : platform(p), config(std::move(c)), prefs(p.settings().dataDir, "preferences", p.log) {}

void Game::start() {
    // 1. The store "preferences" (opened with the game object); 2. the catalogue is compiled in.
    registerScenes(*this);
    // 3. Full screen on phones.
    platform.system().hideStatusBar();
    // 4. and 5. The start-up values.
    g = Globals{};
    g.centerX = platform::kContentWidth / 2;
    g.centerY = platform::kContentHeight / 2;
    g.myMagnet = &newMagnet();
    // 6. The theme, decoded once and kept for the whole process.
    g.theme_sound = platform.audio().load(catalogue::screenElements.musicTracks1);
    // 7.
    loadPrefs();
    // 8.
    playLoopSound(g.theme_sound, 1, -1, 0.6f);
    // 9.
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
    g.Mainusername = prefs.getString("username").value_or("");
    g.Mainusercountry = prefs.getString("usercountry").value_or("");
}

void Game::savePrefs() {
    prefs.setList("stagesLocked", g.stagesLocked);
    prefs.setInt("totalcoins", g.totalcoins);
    prefs.setInt("magnetvalue", g.myMagnet->getMagnetValue());
    prefs.setInt("giftValue", g.giftValue);
    prefs.setInt("shieldValue", g.shieldValue);
    prefs.setString("username", g.Mainusername);
    prefs.setString("usercountry", g.Mainusercountry);
    prefs.save();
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
