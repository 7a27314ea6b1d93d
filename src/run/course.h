#pragma once

#include "platform/engine/platform.h"
#include "run/geometry.h"
#include "run/hero_state.h"
#include "run/leaving.h"
#include "run/tuning.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::run {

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

/// Where a new platform may start after the previous one's end at the hero's present speed.
struct GapRange {
    std::int64_t lo, hi;
};

/// A whole number from `lo` to `hi`, both included: the course's only source of chance.
using Draw = std::function<std::int64_t(std::int64_t lo, std::int64_t hi)>;

/// What the run does when the hero meets the course: the course moves and removes its own
/// pieces, the run gives the rewards and plays the sounds.
struct CourseEvents {
    /// The hero came down onto a platform while falling (before its feet are set on the top).
    std::function<void()> landed;
    /// A block hit took the hero's last life.
    std::function<void()> lastLifeLost;
    /// After each block hit.
    std::function<void()> blockHit;
    /// The hero reached a bonus: its reward (before the bonus fades).
    std::function<void(BonusKind)> collected;
};

/// The course of a run: the platforms of ten levels, their blocks and bonuses, how they are made
/// ahead of the hero and let go behind it, and what happens where the hero meets them. It draws
/// into the world layer it is given and knows nothing of the scene around it.
class Course {
public:
    /// `sinkTime`: how long a hit block takes to sink and vanish.
    Course(platform::Platform& platform, platform::Group& world, Draw draw, platform::Millis sinkTime,
           CourseEvents events);
    Course(const Course&) = delete;
    Course& operator=(const Course&) = delete;

    /// A platform of drawn length with its blocks and bonuses, its top-left corner at `pos`.
    Ground& add_ground(Point pos, int level);
    /// A platform with `middlePieces` middle pieces and nothing on it.
    Ground& lay_ground(Point pos, int level, int middlePieces);
    /// The level's platform with the largest x, or null.
    Ground* farest_ground(int level);
    /// New platforms on every level whose last one ends before the view's right edge and beyond.
    void gen_ground(double viewLeft, double vx);
    void del_grounds(double viewLeft);
    /// The hero lands on a platform it comes down onto.
    void dispatch_grounds(Player& pl);

    /// A block centred 16 above `pos`.
    Block& add_block(Point pos);
    /// A bonus of a drawn kind for the spawn point `pos`.
    Bonus& add_bonus(Point pos);
    /// A bonus of the given kind for the spawn point `pos`.
    Bonus& add_bonus(Point pos, BonusKind kind);
    /// Blocks within reach of the hero's feet slow it, sink, and without a shield cost a life.
    void dispatch_blocks(Player& pl, bool shielded);
    void del_blocks(double viewLeft);
    /// Bonuses within reach of the hero's centre are collected; with the magnet on, nearby coins fly
    /// off. `magnetOn` is read at each bonus: a magnet collected in this step pulls the coins after it.
    void dispatch_bonuses(Point heroCentre, const bool& magnetOn);
    void del_bonuses(double viewLeft);

    /// Lets go of the pictures of what the deletions above took off the course once they are past
    /// `screenLeft`, the screen's left edge in world units (the view's own, or left of it the margin's).
    void letGoOutOfSight(double screenLeft);

    /// Removes every platform, block and bonus, and every picture still leaving.
    void clear();

    const std::vector<std::unique_ptr<Ground>>& grounds() const { return grounds_; }
    const std::vector<std::shared_ptr<Block>>& blocks() const { return blocks_; }
    const std::vector<std::shared_ptr<Bonus>>& bonuses() const { return bonuses_; }
    /// What has left the course but may still show on the screen.
    const LeavingViews& leaving() const { return leaving_; }

    /// The kind a bonus draw of 1 to 100 gives.
    static BonusKind bonusKindForDraw(std::int64_t draw);
    /// The placement range of the next platform after `prevEnd` at speed `vx`.
    static GapRange gapRange(double prevEnd, double vx);

private:
    void placeObjects(const Ground& g);
    void collect(const std::shared_ptr<Bonus>& b);
    /// Takes one block or bonus off the course, if it is still there.
    template <typename T> void remove_object(std::vector<std::shared_ptr<T>>& list, const T* item);

    platform::Platform& p_;
    platform::Group& world_;
    Draw draw_;
    platform::Millis sinkTime_;
    CourseEvents events_;

    std::vector<std::unique_ptr<Ground>> grounds_;
    std::vector<std::shared_ptr<Block>> blocks_;
    std::vector<std::shared_ptr<Bonus>> bonuses_;
    LeavingViews leaving_;

    // True until the first generation step has laid every level's first platform.
    bool firstStep_ = true;
    // Piece sizes, read once from the art: platforms are made many times a second.
    float leftW_ = 0, centreW_ = 0, rightW_ = 0, pieceH_ = 0;
};

} // namespace tolvex::run
