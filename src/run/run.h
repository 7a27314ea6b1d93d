#pragma once

#include "app/music_toggle.h"
#include "app/scenes.h"
#include "run/geometry.h"
#include "run/run_mode.h"
#include "run/tuning.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::run {

/// The run state: running (no value in the game's terms) or "pause".
enum class RunState { Running, Pause };

enum class HeroState { None, Run, Jump, DoubleJump, Fall, Dead };
/// "run", "jump", "double_jump", "fall", "dead" (null before the hero exists).
const char* heroStateName(HeroState s);

enum class BonusKind { Life, Magnet, Shield, XmasGift };
/// "life", "magnet", "shield", "xmas_gift".
const char* bonusTypeName(BonusKind k);

/// The hero. Its position is its feet (the bottom centre of its sprite), in world-layer units.
struct Player {
    platform::GroupPtr view;
    /// One animation per state but `dead`: run, jump, double_jump, fall.
    std::array<platform::SpritePtr, 4> sprites;
    double x = 0, y = 0;
    double vx = 0, vy = 0;
    double ax = 0, ay = 0;
    double gx = 0, gy = kGravityPerStep;
    int lives = kConst.start_lives;
    /// Knock-back: +1 per block hit, -1 per life pickup, back to 0 over a second.
    double moving = 0;
    HeroState state = HeroState::None;
    /// Absent until the first landing or air jump: counts as not used.
    std::optional<bool> double_jump_used;

    Point feet() const { return {x, y}; }
    Point centre() const { return {x, y - kHeroHalfHeight}; }
};

/// A platform: pieces laid left to right in a group whose origin is the top-left corner.
struct Ground {
    platform::GroupPtr view;
    double x = 0, y = 0;
    double width = 0;
    int level = 0;
    double right() const { return x + width; }
};

struct Block {
    /// Centred on the block: its position is the block's.
    platform::GroupPtr view;
    platform::SpritePtr myblock, explosion;
    /// "myblock" until an unshielded hit, then "explosion".
    std::string state = "myblock";
    bool used = false;
};

struct Bonus {
    platform::DisplayPtr view;
    BonusKind type = BonusKind::XmasGift;
    bool used = false;
    bool usemagnet = false;
};

struct PowerUps {
    bool magnetOn = false;
    std::int64_t magnetInitialTime = 0;
    std::int64_t magnetCurrentTime = 0;
    bool shieldOn = false;
    std::int64_t shieldInitialTime = 0;
    std::int64_t shieldCurrentTime = 0;
};

/// Where a new platform may start after the previous one's end at the hero's present speed.
struct GapRange {
    std::int64_t lo, hi;
};

/// The run, in either mode: terrain, hero, blocks and bonuses under one per-frame step.
class RunScene : public app::GameScene {
public:
    RunScene(app::Game& game, const RunMode& mode);

    void create(platform::Group& view) override;
    void exit() override;
    void destroy() override;
    void overlayEnded() override;
    nlohmann::json dumpRun() const override;

    /// Keeps the run state to go back to, stops the run sound and the hero's animation.
    void pause_game();
    /// Back to the kept run state; harmless once the run has ended.
    void resume_game();
    /// The pause button, on release: pause and lay `diescreen` over the run.
    void bt_pause();
    /// The award, the clean-up and the mode's after-run scene, once per run.
    void end_game();
    void setinEndOfGame();
    /// Empties the collections, stops the step, the touch control and the run sound.
    void clean_up();
    /// Power-up times, gift value, award global and the advertisement flag for a new run.
    void initVars2();
    bool testNetworkConnection();

    /// A platform with its blocks and bonuses, its top-left corner at `pos`.
    Ground& add_ground(Point pos, int level);
    /// The level's platform with the largest x, or null.
    Ground* farest_ground(int level);
    void gen_ground();
    void del_grounds();
    void updateBackgrounds(double speed);
    /// Moves the world layer to keep the hero in view (and wears the knock-back off).
    void placeCamera();

    /// A block centred 16 above `pos`.
    Block& add_block(Point pos);
    /// A bonus of a drawn kind for the spawn point `pos`.
    Bonus& add_bonus(Point pos);
    void dispatch_blocks();
    void del_blocks();
    void remove_block(const Block* b);
    void dispatch_bonuses();
    void del_bonuses();
    void remove_bonus(const Bonus* b);

    // The hero and its controls.
    void set_player_state(HeroState s);
    void fall_down();
    void jump(HeroState s);
    void event_touch(const platform::TouchEvent& e);
    void dispatch_grounds();

    // The per-frame step and the once-a-second countdown.
    void main_loop();
    void checkMagnetShield();

    /// The kind a bonus draw of 1 to 100 gives.
    static BonusKind bonusKindForDraw(std::int64_t draw);
    /// The placement range of the next platform after `prevEnd` at speed `vx`.
    static GapRange gapRange(double prevEnd, double vx);

    /// A platform with `middlePieces` middle pieces and nothing on it, drawing nothing.
    Ground& layGround(Point pos, int level, int middlePieces);
    /// A bonus of a given kind, drawing nothing.
    Bonus& addBonusOfKind(Point pos, BonusKind kind);
    /// Removes every platform, block and bonus.
    void emptyCollections();

    // What tests, the driver's dump and the benchmarks look at (and tests set up).
    const RunMode& mode() const { return mode_; }
    RunState state() const { return state_; }
    bool ended() const { return ended_; }
    Player& player() { return player_; }
    PowerUps& powerUps() { return powerUps_; }
    bool touched() const { return touched_; }
    double addmeters() const { return game.*mode_.addmeters; }
    const std::vector<std::unique_ptr<Ground>>& grounds() const { return grounds_; }
    const std::vector<std::shared_ptr<Block>>& blocks() const { return blocks_; }
    const std::vector<std::shared_ptr<Bonus>>& bonuses() const { return bonuses_; }
    platform::Group& localGroup() { return *localGroup_; }
    /// The view's left edge in world units.
    double viewLeft() const;

private:
    void buildBackgrounds();
    void loadSounds();
    void buildHud();
    void createHero();
    void startRunLoop();
    void stopRunLoop();
    platform::Sprite* currentSprite() const;
    void placeObjects(const Ground& g);
    void collect(const std::shared_ptr<Bonus>& b);
    void showBanner(const char* image);
    void showGiftLabel();
    void updateHud();
    void stopStepAndControls();
    Rect pauseRect() const;

    const RunMode& mode_;
    platform::Group* view_ = nullptr;

    RunState state_ = RunState::Running;
    RunState prev_state_ = RunState::Running;
    // The run ends once: by `end_game`, or abandoned when another scene replaces it.
    bool ended_ = false;
    bool abandoned_ = false;

    Player player_;
    std::vector<std::unique_ptr<Ground>> grounds_;
    std::vector<std::shared_ptr<Block>> blocks_;
    std::vector<std::shared_ptr<Bonus>> bonuses_;
    PowerUps powerUps_;
    std::int64_t giftCurrentValue_ = 0;
    bool touched_ = false;
    double jump_start_time_ = 0;

    platform::GroupPtr globalGroup_, backgroundgroup_, localGroup_, hud_;
    platform::ImagePtr far2_, far_, near1_;
    platform::ImagePtr pauseButton_, magnetIcon_, shieldIcon_;
    platform::TextPtr distanceText_, livesText_, magnetSeconds_, shieldSeconds_;
    std::optional<app::MusicToggle> music_;

    // Piece sizes, read once from the art.
    float leftW_ = 0, centreW_ = 0, rightW_ = 0, pieceH_ = 0;

    struct Sounds {
        platform::SoundId jump = 0, life = 0, magnet = 0, gift = 0, punch = 0, run = 0;
    } sounds_;
    int runChannel_ = 0;

    std::optional<platform::ListenerId> frameListener_, touchListener_, keyListener_;
    std::optional<platform::TimerId> countdown_, endTimer_;
};

} // namespace tolvex::run
