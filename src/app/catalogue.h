#pragma once

// Every asset path and layout number the screens use, by table and key. Fixed for the whole run.

namespace tolvex::app::catalogue {

inline constexpr struct {
    const char* block = "media/play/block2.png";
    const char* gift1 = "xmas_gift";
    const char* magnet = "magnet";
    const char* life = "life";
    const char* shield = "shield";
    const char* ground_left = "media/play/platform_left.png";
    const char* ground_center = "media/play/platform.png";
    const char* ground_right = "media/play/platform_right.png";
    const char* musicTracks1 = "media/sounds/barn_raising.mp3";
    const char* sky = "media/play/sky.png";
    float heroYInMenu = 50;
} screenElements;

inline constexpr struct {
    const char* magnet = "media/play/magnet.png";
    const char* coin = "media/play/Gold_coin_icon.png";
    const char* gift = "media/play/xmas_gift.png";
    const char* shield = "media/play/shield.png";
} shopimages;

inline constexpr struct {
    const char* life = "media/play/life.png";
    const char* run_icon = "media/play/run_icon.png";
} giftimages;

inline constexpr struct {
    const char* run = "media/play/hero/hero.png";
    const char* jump = "media/play/hero/man_jump.png";
    const char* doublejump = "media/play/hero/man_double_jump.png";
    const char* fall = "media/play/hero/man_fall.png";
} hero;

inline constexpr struct { const char* coin = "media/play/gold_coin/spritesheet.png"; } gifts;

inline constexpr struct { const char* first = "media/play/explosion/spritesheet.png"; } explosions;

inline constexpr struct {
    const char* life = "media/sounds/life.wav";
    const char* jump = "media/sounds/creature_giant_wing_flap.mp3";
    const char* gift = "media/sounds/50_pence_peice_put_down_on_surface.mp3";
    const char* magnet = "media/sounds/magnet.wav";
    const char* punch = "media/sounds/lose.mp3";
    const char* run = "media/sounds/run.wav";
} sounds;

inline constexpr struct {
    const char* far2 = "media/backgrounds/village/ParallaxStars.png";
    const char* far = "media/backgrounds/village/bgfar2.png";
    const char* near1 = "media/backgrounds/village/bgnear3.png";
} backgrounds_village;

inline constexpr struct {
    const char* play = "images/buttons/play.png";
    const char* scores = "images/buttons/scores.png";
    const char* store = "images/buttons/store.png";
    const char* settingsbutton = "images/buttons/settingsbutton.png";
    const char* rateme = "images/buttons/rateme.png";
    const char* menu = "images/buttons/menu.png";
    const char* help = "images/buttons/help.png";
    const char* freemode = "images/buttons/freemode.png";
    const char* worldcompetition = "images/buttons/worldcompetition.png";
    const char* soundPause = "images/buttons/btn_sound-sheet0.png";
    const char* soundPlay = "images/buttons/btn_sound-sheet1.png";
    float soundButtonDimention = 30;
    const char* menu_play = "images/buttons/genericbutton.png";
    const char* menu_play2 = "images/buttons/genericfreebutton.png";
    const char* lock = "images/buttons/lock3.png";
    const char* storebackground = "images/buttons/storebackground.png";
    const char* pausedbackground = "images/buttons/pausedbackground.png";
    const char* oopsbackground = "images/buttons/oopsbackground.png";
    const char* worldcompetitionbackground = "images/buttons/worldcompetitionbackground.png";
    const char* helpbackground = "images/buttons/helpbackground.png";
} buttons;

inline constexpr struct {
    const char* magneton = "media/texts/magneton.png";
    const char* shieldon = "media/texts/shieldon.png";
} texts;

inline constexpr struct { const char* gamePause = "images/buttons/btn_pause-sheet0.png"; } menuScreen;

inline constexpr struct { float uiYdimention = 30; } uiinterface;

inline constexpr struct {
    float coinsImageYDimention = 30;
    float magnetImageYDimention = 20;
} shopInterface;

/// The application's identity towards the score service: a list with one record.
struct StatsRecord {
    const char* appname;
    const char* os;
};
inline constexpr StatsRecord stats[] = {{"tolvex", "Android"}};

/// The shop names its two star images by path.
inline constexpr const char* kStarGray = "images/buttons/stargray.png";
inline constexpr const char* kStarGold = "images/buttons/star.png";

/// Every image path above, for checks and tools.
inline constexpr const char* kImages[] = {screenElements.block,
                                          screenElements.ground_left,
                                          screenElements.ground_center,
                                          screenElements.ground_right,
                                          screenElements.sky,
                                          shopimages.magnet,
                                          shopimages.coin,
                                          shopimages.gift,
                                          shopimages.shield,
                                          giftimages.life,
                                          giftimages.run_icon,
                                          hero.run,
                                          hero.jump,
                                          hero.doublejump,
                                          hero.fall,
                                          gifts.coin,
                                          explosions.first,
                                          backgrounds_village.far2,
                                          backgrounds_village.far,
                                          backgrounds_village.near1,
                                          buttons.play,
                                          buttons.scores,
                                          buttons.store,
                                          buttons.settingsbutton,
                                          buttons.rateme,
                                          buttons.menu,
                                          buttons.help,
                                          buttons.freemode,
                                          buttons.worldcompetition,
                                          buttons.soundPause,
                                          buttons.soundPlay,
                                          buttons.menu_play,
                                          buttons.menu_play2,
                                          buttons.lock,
                                          buttons.storebackground,
                                          buttons.pausedbackground,
                                          buttons.oopsbackground,
                                          buttons.worldcompetitionbackground,
                                          buttons.helpbackground,
                                          texts.magneton,
                                          texts.shieldon,
                                          menuScreen.gamePause,
                                          kStarGray,
                                          kStarGold};

/// Every sound path above, the theme included.
inline constexpr const char* kSounds[] = {screenElements.musicTracks1,
                                          sounds.life,
                                          sounds.jump,
                                          sounds.gift,
                                          sounds.magnet,
                                          sounds.punch,
                                          sounds.run};

} // namespace tolvex::app::catalogue
