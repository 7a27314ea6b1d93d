#include "run/camera.h"
#include "run_fixture.h"
#include "support/fake_backend.h"

#include <map>
#include <set>

namespace tolvex::run::testing {
namespace {

namespace catalogue = app::catalogue;

// A course on the fake services (platform pieces 40 wide), with no run around it: its draws come from
// a list (then the low end of each range), or from a seeded generator as in play, and what it tells
// the run is counted.
struct BareCourse {
    explicit BareCourse(std::vector<std::int64_t> answers = {}) : answers_(std::move(answers)) {}
    explicit BareCourse(std::uint64_t seed) : random_(platform::Random(seed)) {}

    /// Frames of the services' clock: the course's fades, sinks and flights move on.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            p_->tick();
        }
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> draws;
    int landed = 0, lastLives = 0, hits = 0;
    std::vector<BonusKind> collected;
    bool magnetOn = false;

private:
    std::vector<std::int64_t> answers_;
    std::size_t next_ = 0;
    std::optional<platform::Random> random_;
    tolvex::testing::FakeServices services_ = [] {
        tolvex::testing::FakeServices s;
        for (const char* piece :
             {catalogue::screenElements.ground_left, catalogue::screenElements.ground_center,
              catalogue::screenElements.ground_right}) {
            s.sizes[piece] = {40, 20};
        }
        // The magnet's and shield's images are 40 x 40 of their own, as in the game.
        s.sizes[catalogue::shopimages.magnet] = s.sizes[catalogue::shopimages.shield] = {40, 40};
        return s;
    }();
    std::unique_ptr<platform::Platform> p_ = tolvex::testing::makeFakePlatform(services_);
    platform::GroupPtr world_ = p_->stage().newGroup(p_->stage());

public:
    Course course{*p_,
                  *world_,
                  [this](std::int64_t lo, std::int64_t hi) {
                      draws.emplace_back(lo, hi);
                      if (random_) {
                          return random_->range(lo, hi);
                      }
                      return next_ < answers_.size() ? answers_[next_++] : lo;
                  },
                  platform::Millis{900},
                  {.landed = [this] { ++landed; },
                   .lastLifeLost = [this] { ++lastLives; },
                   .blockHit = [this] { ++hits; },
                   .collected =
                       [this](BonusKind k) {
                           collected.push_back(k);
                           magnetOn = magnetOn || k == BonusKind::Magnet;
                       }}};
};

TEST(CourseTest, EachPlatformDrawsItsPlaceLengthAndObjectsInTheGamesOrder) {
    // Level 1: at 150, short (a kind of 30 or more: 3 to 7 middles, 7 drawn), one block at 420 (the
    // first step keeps blocks from 416 on), no bonus. The other levels take the low end of every
    // range: long (5 middles), nothing on them.
    BareCourse c({150, 30, 7, 19, 1, 420, 30});
    c.course.gen_ground(0, kConst.start_speed);
    using Range = std::pair<std::int64_t, std::int64_t>;
    const std::vector<Range> level1 = {{100, 320}, {1, 100}, {3, 7}, {1, 100}, {0, 2}, {416, 460}, {1, 100}};
    const std::vector<Range> level2 = {{100, 320}, {1, 100}, {5, 15}, {1, 100}, {0, 2}, {1, 100}, {0, 2}};
    ASSERT_EQ(c.draws.size(), level1.size() + 9 * level2.size());
    EXPECT_EQ(std::vector<Range>(c.draws.begin(), c.draws.begin() + 7), level1)
        << "place, length, then blocks (chance, count, spots) and bonuses: a seed replays only in this order";
    EXPECT_EQ(std::vector<Range>(c.draws.begin() + 7, c.draws.begin() + 14), level2);
    const auto& grounds = c.course.grounds();
    ASSERT_EQ(grounds.size(), 10u);
    EXPECT_EQ(grounds[0]->x, 150);
    EXPECT_EQ(grounds[0]->width, 360) << "two ends and seven middle pieces";
    EXPECT_EQ(grounds[1]->x, 100);
    EXPECT_EQ(grounds[1]->width, 280);
    ASSERT_EQ(c.course.blocks().size(), 1u);
    EXPECT_EQ(c.course.blocks()[0]->view->x, 420);
    EXPECT_EQ(c.course.blocks()[0]->view->y, levelTop(1) - 24) << "16 above a spawn point 8 above the top";
    EXPECT_TRUE(c.course.bonuses().empty());

    // Nothing new while every level's last platform still reaches past the look-ahead.
    const auto drawn = c.draws.size();
    c.course.gen_ground(-300, kConst.start_speed);
    EXPECT_EQ(c.draws.size(), drawn);
    EXPECT_EQ(c.course.farest_ground(1), grounds[0].get());
}

TEST(CourseTest, TheFirstStepKeepsItsBlocksOutOfTheHerosFirstSecond) {
    EXPECT_NEAR(kFirstBlocksFrom, 200 + (150 + 6) * 1.1 + 44, 1e-9);
    using Range = std::pair<std::int64_t, std::int64_t>;
    // Level 1 at 150 with two blocks and two bonuses; the other levels carry nothing. Only the
    // blocks' spots start later at the first step; a platform that ends before that has no block.
    struct Case {
        const char* what;
        std::vector<std::int64_t> level1; // place, kind, middles, blocks, bonuses
        std::vector<Range> spots;         // of the blocks, then of the bonuses
        std::size_t blocks;
    };
    const Case cases[] = {
        {"a long platform",
         {150, 30, 7, 1, 2, 420, 460, 1, 2, 200, 200},
         {{416, 460}, {416, 460}, {200, 460}, {200, 460}},
         2},
        {"a platform that ends too soon", {150, 30, 3, 1, 2, 1, 2, 200, 200}, {{200, 300}, {200, 300}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BareCourse bare(c.level1);
        bare.course.gen_ground(0, kConst.start_speed);
        std::vector<Range> spots;
        std::copy_if(bare.draws.begin(), bare.draws.end(), std::back_inserter(spots),
                     [](const Range& r) { return r.first >= 150; });
        EXPECT_EQ(spots, c.spots);
        ASSERT_EQ(bare.course.blocks().size(), c.blocks);
        for (const auto& b : bare.course.blocks()) {
            EXPECT_GE(b->view->x, kFirstBlocksFrom);
        }
    }
    // Every later platform keeps the whole range, however near the start it lies.
    std::vector<std::int64_t> answers;
    for (int level = 1; level <= kLevels; ++level) {
        answers.insert(answers.end(), {100, 1, 5, 50, 50}); // nothing on the first platforms
    }
    answers.insert(answers.end(), {30, 7, 1, 1, 300, 50});
    BareCourse later(answers);
    later.course.gen_ground(0, kConst.start_speed);
    later.draws.clear();
    later.course.add_ground({250, levelTop(1)}, 1);
    EXPECT_EQ(later.draws, (std::vector<Range>{{1, 100}, {3, 7}, {1, 100}, {0, 2}, {300, 560}, {1, 100}}));
}

TEST(RunCourseTest, NoLifeIsLostBeforeAnyInputCanMatter) {
    // A player who touches at once and presses again at every frame (a jump, or a double jump, as
    // soon as one can start) over the whole first second, on a few hundred courses.
    std::vector<std::uint64_t> lost;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        HarnessOptions options;
        options.seed = seed;
        RunHarness r("play", options);
        for (int frame = 0; frame < kStepsPerSecond; ++frame) {
            r.h.frames(1);
            r.h.touch(platform::TouchPhase::Ended, 240, 200);
            r.h.touch(platform::TouchPhase::Began, 240, 200);
        }
        if (r.hero().lives < kConst.start_lives) { // a life bonus may add one
            lost.push_back(seed);
        }
    }
    EXPECT_EQ(lost, std::vector<std::uint64_t>{}) << "seeds whose run lost a life in its first second";
}

TEST(CourseTest, BlocksAndBonusesGoOnlyOnceWhollyLeftOfTheView) {
    // A block is 70 wide, a coin 40: each goes once its right edge is left of the view's edge.
    struct Case {
        double centreLeftOfView;
        bool block;
        bool goes;
    };
    const Case cases[] = {{35.5, true, true}, {34.5, true, false}, {20.5, false, true}, {19.5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.centreLeftOfView) + (c.block ? " block" : " coin"));
        BareCourse b;
        const double left = 1000, x = left - c.centreLeftOfView;
        const platform::DisplayPtr view = c.block ? platform::DisplayPtr(b.course.add_block({x, 500}).view)
                                                  : b.course.add_bonus({x, 500}, BonusKind::XmasGift).view;
        b.course.del_blocks(left);
        b.course.del_bonuses(left);
        // On a screen without a margin its picture goes with it.
        b.course.letGoOutOfSight(left);
        EXPECT_EQ(view->isRemoved(), c.goes);
        EXPECT_EQ(b.course.blocks().size() + b.course.bonuses().size(), c.goes ? 0u : 1u);
    }
}

TEST(CourseTest, WhatTheHeroMeetsIsToldToTheRunInTheOrderMet) {
    BareCourse c;
    Player hero;
    hero.x = 1000;
    hero.y = 500;
    hero.vx = 600;
    hero.lives = 0;
    hero.state = HeroState::Fall;

    const Ground& g = c.course.lay_ground({900, 510}, 5, 20);
    hero.vy = 300; // the next step passes the top
    c.course.dispatch_grounds(hero);
    EXPECT_EQ(c.landed, 1) << "a falling hero lands";
    EXPECT_EQ(hero.y, g.y);
    EXPECT_EQ(hero.vy, 0);

    c.course.add_block({hero.x, hero.y + 16});
    c.course.dispatch_blocks(hero, false);
    EXPECT_EQ(c.hits, 1);
    EXPECT_EQ(c.lastLives, 1) << "the hit took the last life";
    EXPECT_EQ(hero.lives, -1);
    EXPECT_EQ(hero.state, HeroState::Dead);
    EXPECT_EQ(hero.vx, 400) << "slowed by a third";
    EXPECT_EQ(hero.moving, 1);
    c.course.dispatch_blocks(hero, false);
    EXPECT_EQ(c.hits, 1) << "a block hits once";

    // A magnet collected in a step already pulls the coins met after it in the same step.
    const Point centre = hero.centre();
    c.course.add_bonus({centre.x - 5, centre.y + 70}, BonusKind::Magnet); // its 30-unit image on the centre
    const Bonus& coin = c.course.add_bonus({centre.x + 100, centre.y + 50}, BonusKind::XmasGift);
    c.course.dispatch_bonuses(centre, c.magnetOn);
    EXPECT_EQ(c.collected, std::vector<BonusKind>{BonusKind::Magnet});
    EXPECT_TRUE(coin.usemagnet);
    EXPECT_FALSE(coin.used) << "pulled, not collected";
}

TEST(CourseTest, TheHeroLandsUpTo20UnitsBeyondEitherEndOfAPlatform) {
    enum class From { LeftEdge, RightEdge };
    struct Case {
        From from;
        double offset; // the hero's x from that edge, positive to the right
        bool lands;
    };
    const Case cases[] = {{From::LeftEdge, -20, true},
                          {From::LeftEdge, -21, false},
                          {From::LeftEdge, 75, true},
                          {From::RightEdge, 20, true},
                          {From::RightEdge, 21, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        BareCourse bare;
        const Ground& g = bare.course.lay_ground({1000, levelTop(3)}, 3, 3);
        ASSERT_DOUBLE_EQ(g.width, 40 * 5);
        Player hero;
        hero.state = HeroState::Fall;
        hero.x = (c.from == From::LeftEdge ? g.x : g.x + g.width) + c.offset;
        hero.y = g.y - 1;
        hero.vy = 30; // the next step would reach the top exactly
        bare.course.dispatch_grounds(hero);
        EXPECT_EQ(hero.y == g.y, c.lands) << (c.lands ? "should land" : "should miss the platform");
        // The run puts a hero it is told has landed into its run (every standOn checks that).
        EXPECT_EQ(bare.landed, c.lands ? 1 : 0) << "the run is told of a landing, and only of one";
    }
}

TEST(CourseTest, OnlyADownwardCrossingOfAPlatformsTopCounts) {
    struct Case {
        const char* name;
        double above; // feet above the top
        double vy;
        HeroState state;
        bool held;
        HeroState after;
    };
    const Case cases[] = {
        {"coming down onto it", 3, 90, HeroState::Fall, true, HeroState::Run},
        {"not yet reaching it", 3, 89, HeroState::Fall, false, HeroState::Fall},
        {"rising through it", -2, -180, HeroState::Jump, false, HeroState::Jump},
        {"peaking just above it in a jump", 1, 30, HeroState::Jump, true, HeroState::Jump},
        {"in a double jump", 1, 30, HeroState::DoubleJump, true, HeroState::DoubleJump},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BareCourse bare;
        const Ground& g = bare.course.lay_ground({0, levelTop(2)}, 2, 20);
        Player hero;
        hero.state = c.state;
        hero.x = 300;
        hero.y = g.y - c.above;
        hero.vy = c.vy;
        bare.course.dispatch_grounds(hero);
        EXPECT_EQ(hero.y == g.y && hero.vy == 0, c.held)
            << (c.held ? "the platform should hold the hero" : "the hero should pass the top");
        // Only a falling hero's landing is told to the run, which makes it run; a jump goes on.
        EXPECT_EQ(bare.landed, c.after == HeroState::Run ? 1 : 0);
        EXPECT_EQ(hero.state, c.state) << "the course leaves the hero's state to the run";
    }
}

// Drives the course for `steps` steps as a run at full speed does, with nothing to meet: the view
// moves on, platforms come in ahead of it and passed pieces go. `afterEach` looks at each step.
template <typename AfterEach> void driveAtFullSpeed(BareCourse& bare, int steps, AfterEach afterEach) {
    double viewLeft = 0;
    for (int i = 0; i < steps; ++i) {
        viewLeft += kConst.maximum_speed / kStepsPerSecond;
        bare.course.del_grounds(viewLeft);
        bare.course.gen_ground(viewLeft, kConst.maximum_speed);
        bare.course.del_blocks(viewLeft);
        bare.course.del_bonuses(viewLeft);
        afterEach();
    }
}

TEST(RunCourseTest, FirstStepGivesEveryLevelOnePlatformNearTheStart) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        HarnessOptions options;
        options.seed = seed;
        RunHarness r("play", options);
        EXPECT_TRUE(r.run->course().grounds().empty());
        r.h.frames(1);
        std::set<int> levels;
        for (const auto& g : r.run->course().grounds()) {
            levels.insert(g->level);
            EXPECT_GE(g->x, 100);
            EXPECT_LE(g->x, 320);
            EXPECT_DOUBLE_EQ(g->y, levelTop(g->level));
            const double ends = r.platformWidth(0);
            const double middle = (g->width - ends) / (r.platformWidth(1) - ends);
            EXPECT_GE(middle, 3);
            EXPECT_LE(middle, 15);
        }
        EXPECT_EQ(r.run->course().grounds().size(), 10u) << "one platform per level";
        EXPECT_EQ(levels.size(), 10u) << "every level should have its platform";
    }
}

TEST(RunCourseTest, LevelTopsAre80Apart) {
    const double tops[] = {224, 304, 384, 464, 544, 624, 704, 784, 864, 944};
    for (int l = 1; l <= kLevels; ++l) {
        EXPECT_DOUBLE_EQ(levelTop(l), tops[l - 1]);
    }
}

TEST(RunCourseTest, GapsGrowWithTheSpeed) {
    EXPECT_EQ(Course::gapRange(1000, 150).lo, 1100);
    EXPECT_EQ(Course::gapRange(1000, 150).hi, 1320);
    EXPECT_EQ(Course::gapRange(1000, 600).hi, 1000 + 1280);
    EXPECT_EQ(Course::gapRange(0, 160.2).hi, 341) << "the upper end's fraction is dropped";

    // The course as generated at full speed: every gap between 100 and 4 x 320.
    BareCourse bare(7);
    std::map<int, std::set<std::pair<double, double>>> seen; // level -> (x, right end)
    driveAtFullSpeed(bare, 900, [&] {
        for (const auto& g : bare.course.grounds()) {
            seen[g->level].insert({g->x, g->right()});
        }
    });
    double longest = 0;
    int gaps = 0;
    for (const auto& [level, list] : seen) {
        double prevEnd = -1;
        for (const auto& [x, end] : list) {
            if (prevEnd >= 0) {
                EXPECT_GE(x - prevEnd, 100) << "level " << level;
                EXPECT_LE(x - prevEnd, 1280) << "level " << level;
                longest = std::max(longest, x - prevEnd);
                ++gaps;
            }
            prevEnd = end;
        }
    }
    EXPECT_GT(gaps, 100);
    EXPECT_GT(longest, 320) << "at 600 units/s gaps are longer than the start speed allows";
}

TEST(CourseTest, PlatformsGoOnlyOnceWhollyLeftOfTheView) {
    BareCourse c;
    const double left = 1000;
    const double width = 40 * 5; // two ends and three middles, 40 each
    const Ground& stays = c.course.lay_ground({left - width + 1, levelTop(2)}, 2, 3);
    const Ground& goes = c.course.lay_ground({left - width - 1, levelTop(3)}, 3, 3);
    EXPECT_DOUBLE_EQ(stays.width, width);
    const Ground* staysPtr = &stays;
    const Ground* goesPtr = &goes;
    c.course.del_grounds(left);
    bool found[2] = {false, false};
    for (const auto& g : c.course.grounds()) {
        found[0] = found[0] || g.get() == staysPtr;
        found[1] = found[1] || g.get() == goesPtr;
    }
    EXPECT_TRUE(found[0]) << "a platform still partly in view stays";
    EXPECT_FALSE(found[1]);
}

TEST(RunBonusTest, DrawDecidesTheKind) {
    struct Case {
        std::int64_t draw;
        BonusKind kind;
    };
    const Case cases[] = {{1, BonusKind::Life},      {4, BonusKind::Life},      {5, BonusKind::Magnet},
                          {29, BonusKind::Magnet},   {30, BonusKind::Shield},   {40, BonusKind::Shield},
                          {41, BonusKind::XmasGift}, {100, BonusKind::XmasGift}};
    for (const auto& c : cases) {
        EXPECT_EQ(Course::bonusKindForDraw(c.draw), c.kind) << c.draw;
    }
}

TEST(CourseTest, EachBonusKindSitsAndLooksAsItShould) {
    struct Case {
        BonusKind kind;
        const char* asset;
        double cx, cy, side;
    };
    // Spawned at (1000, 500), 8 above a platform's top. The magnet and shield images (40 x 40 of
    // their own) are placed by their corner, then shrunk about their centre.
    const Case cases[] = {
        {BonusKind::Life, catalogue::gifts.coin, 1000, 450, 40},
        {BonusKind::XmasGift, catalogue::gifts.coin, 1000, 450, 40},
        {BonusKind::Magnet, "media/play/magnet.png", 1020, 445, 30},
        {BonusKind::Shield, "media/play/shield.png", 1020, 470, 40},
    };
    BareCourse bare;
    for (const auto& c : cases) {
        SCOPED_TRACE(bonusTypeName(c.kind));
        Bonus& b = bare.course.add_bonus({1000, 500}, c.kind);
        const auto box = platform::worldBox(*b.view);
        EXPECT_NEAR(b.view->x, c.cx, 1e-3);
        EXPECT_NEAR(b.view->y, c.cy, 1e-3);
        EXPECT_NEAR(box.w, c.side, 1e-3);
        EXPECT_NEAR(box.h, c.side, 1e-3);
        EXPECT_FALSE(b.used);
        EXPECT_FALSE(b.usemagnet);
    }
}

TEST(CourseTest, BonusesArePickedUpWithin35OfTheHerosCentre) {
    struct Case {
        double dx, dy;
        bool collected;
    };
    const Case cases[] = {{34.9, 0, true}, {35, 0, false}, {0, -34.9, true}, {21, 28, false}, {20, 28, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        BareCourse bare;
        Player hero;
        hero.x = 1000;
        hero.y = 500;
        const Point centre = hero.centre();
        EXPECT_DOUBLE_EQ(centre.y, hero.y - 41.5);
        Bonus& b = bare.course.add_bonus({centre.x + c.dx, centre.y + c.dy + 50}, BonusKind::XmasGift);
        bare.course.dispatch_bonuses(centre, false);
        EXPECT_EQ(b.used, c.collected) << (c.collected ? "within reach: collected" : "out of reach: left");
    }
}

TEST(RunBonusTest, WhatEachKindGives) {
    struct Case {
        BonusKind kind;
        const char* sound;
        const char* shows; // a label or banner that appears, or null
    };
    const Case cases[] = {
        {BonusKind::Life, catalogue::sounds.life, nullptr},
        {BonusKind::Magnet, catalogue::sounds.magnet, catalogue::texts.magneton},
        {BonusKind::Shield, catalogue::sounds.magnet, catalogue::texts.shieldon},
        {BonusKind::XmasGift, catalogue::sounds.gift, "+3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bonusTypeName(c.kind));
        RunHarness r("play", {}, [](GameHarness& h) {
            h.g().giftValue = 3;
            h.g().myMagnet->setMagnetValue(2);
            h.g().shieldValue = 4;
        });
        r.bareCourse();
        r.h.p().audio().stop(0);
        const auto& u = r.run->powerUps();
        ASSERT_EQ(u.magnetCurrentTime, 0);
        ASSERT_EQ(u.shieldCurrentTime, 0);
        r.bonusOnHero(c.kind);
        r.h.frames(1);
        ASSERT_EQ(r.run->course().bonuses().size(), 1u);
        EXPECT_TRUE(r.run->course().bonuses()[0]->used);
        const Player& pl = r.hero();
        EXPECT_EQ(pl.lives, c.kind == BonusKind::Life ? 4 : 3) << "no cap on lives";
        EXPECT_EQ(u.magnetOn, c.kind == BonusKind::Magnet);
        EXPECT_EQ(u.magnetCurrentTime, c.kind == BonusKind::Magnet ? 5 : 0) << "magnet level 2 lasts 5";
        EXPECT_EQ(u.shieldOn, c.kind == BonusKind::Shield);
        EXPECT_EQ(u.shieldCurrentTime, c.kind == BonusKind::Shield ? 7 : 0) << "shield level 4 lasts 7";
        EXPECT_DOUBLE_EQ(r.run->addmeters(), c.kind == BonusKind::XmasGift ? 3 : 0);
        EXPECT_TRUE(r.playing(c.sound));
        if (c.kind == BonusKind::Life) {
            EXPECT_TRUE(visibleAt(r.h, "5", 352, 60)) << "the HUD shows lives + 1";
            EXPECT_DOUBLE_EQ(pl.moving, -1) << "the hero slides, it does not jump";
        }
        if (c.shows != nullptr) {
            const auto hits = r.h.find(c.shows);
            ASSERT_EQ(hits.size(), 1u);
            const bool gift = c.kind == BonusKind::XmasGift;
            EXPECT_NEAR(hits[0]["x"].get<double>(), gift ? 60 : 40, 1e-3);
            EXPECT_NEAR(hits[0]["y"].get<double>(), gift ? 240 : 290, 1e-3);
            if (gift) {
                EXPECT_EQ(hits[0]["size"], 22);
                EXPECT_EQ(hits[0]["bold"], true);
            }
            // After 200 ms it rises 200 units as it fades out, and is gone at the end.
            const int lifeFrames = gift ? 66 : 96;
            r.h.frames(lifeFrames - 3);
            const auto late = r.h.find(c.shows);
            ASSERT_EQ(late.size(), 1u);
            EXPECT_LT(late[0]["y"].get<double>(), (gift ? 240 : 290) - 180);
            EXPECT_LT(late[0]["alpha"].get<double>(), 0.1);
            r.h.frames(5);
            EXPECT_TRUE(r.h.find(c.shows).empty());
        }
        // The bonus fades and spins for half a second, then is gone.
        r.h.frames(16);
        EXPECT_TRUE(r.run->course().bonuses().empty());
    }
}

TEST(CourseTest, MagnetPullsOnlyCoinsWithin180) {
    struct Case {
        BonusKind kind;
        double dx;
        bool pulled;
    };
    const Case cases[] = {{BonusKind::XmasGift, 179, true},
                          {BonusKind::XmasGift, 181, false},
                          {BonusKind::Life, 100, false},
                          {BonusKind::Magnet, 100, false},
                          {BonusKind::Shield, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(bonusTypeName(c.kind)) + " at " + std::to_string(c.dx));
        BareCourse bare;
        Player hero;
        hero.x = 1000;
        hero.y = 500;
        const Point centre = hero.centre();
        Bonus& b = bare.course.add_bonus({centre.x + c.dx, centre.y + 50}, c.kind);
        if (c.kind == BonusKind::Magnet || c.kind == BonusKind::Shield) {
            // Put the image's centre where the coin's would be.
            b.view->x = static_cast<float>(centre.x + c.dx);
            b.view->y = static_cast<float>(centre.y);
        }
        bare.course.dispatch_bonuses(centre, true);
        EXPECT_EQ(b.usemagnet, c.pulled);
        EXPECT_FALSE(b.used) << "pulled coins are not collected by the pull itself";
    }
}

TEST(CourseTest, APulledCoinFliesToTheWorldsCornerThenGoes) {
    // A pulled coin flies to (10, 10) of the world over three seconds, then is gone.
    BareCourse bare;
    Player hero;
    hero.x = 1000;
    hero.y = 500;
    const Point centre = hero.centre();
    Bonus& b = bare.course.add_bonus({centre.x + 150, centre.y + 50}, BonusKind::XmasGift);
    bare.course.dispatch_bonuses(centre, true);
    const platform::DisplayPtr coin = b.view;
    const double x0 = coin->x, y0 = coin->y;
    bare.frames(45);
    EXPECT_NEAR(coin->x, x0 + (10 - x0) * 0.5, 1e-2);
    EXPECT_NEAR(coin->y, y0 + (10 - y0) * 0.5, 1e-2);
    bare.frames(46);
    EXPECT_TRUE(coin->isRemoved());
    EXPECT_TRUE(bare.course.bonuses().empty()) << "gone from the course's bonuses too";
}

TEST(CourseTest, BlockHitsSlowTheHeroButNeverBelow150) {
    struct Case {
        double vx;
        int blocks;
        double after;
    };
    const Case cases[] = {{160, 1, 150}, {600, 1, 400}, {600, 2, 600.0 * 4 / 9}, {300, 2, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vx) + " x" + std::to_string(c.blocks));
        BareCourse bare;
        Player hero;
        hero.x = 1000;
        hero.y = 500;
        hero.lives = 5;
        hero.vx = c.vx;
        for (int i = 0; i < c.blocks; ++i) {
            bare.course.add_block({hero.x, hero.y + 16}); // met in the same step
        }
        bare.course.dispatch_blocks(hero, false);
        EXPECT_NEAR(hero.vx, c.after, 1e-9) << "the speed after the hits";
        EXPECT_EQ(hero.lives, 5 - c.blocks) << "a life per unshielded hit";
        EXPECT_EQ(bare.hits, c.blocks);
    }
}

TEST(RunBlockTest, AHitCostsALifeUnlessShielded) {
    struct Case {
        bool shield;
        int lives;
        int livesAfter;
        const char* blockState;
    };
    const Case cases[] = {{false, 3, 2, "explosion"}, {true, 3, 3, "myblock"}, {true, 0, 0, "myblock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shield ? "shielded" : "bare") + " with " + std::to_string(c.lives));
        RunHarness r;
        r.bareCourse();
        // Down to the lives the case starts with, by hits as in play.
        for (int i = c.lives; i < kConst.start_lives; ++i) {
            r.blockAhead();
        }
        r.h.frames(1);
        ASSERT_EQ(r.hero().lives, c.lives);
        if (c.shield) {
            r.takePowerUp(BonusKind::Shield);
        }
        r.h.p().audio().stop(0);
        const double pushedBefore = r.hero().moving;
        r.blockAhead();
        const std::shared_ptr<Block> b = r.run->course().blocks().back();
        r.h.frames(1);
        EXPECT_TRUE(b->used);
        EXPECT_EQ(r.hero().lives, c.livesAfter);
        EXPECT_EQ(b->state, c.blockState);
        EXPECT_EQ(b->explosion->visible, !c.shield);
        EXPECT_EQ(b->myblock->visible, c.shield);
        EXPECT_NEAR(r.hero().moving, knockBackAfterStep(pushedBefore) + 1, 1e-9)
            << "pushed to the right either way";
        EXPECT_TRUE(r.playing(catalogue::sounds.punch));
        // A used block is never hit again.
        r.h.frames(3);
        EXPECT_EQ(r.hero().lives, c.livesAfter);
        r.h.frames(60);
        EXPECT_EQ(r.h.scene(), "play") << "no life lost below zero, no end";
        EXPECT_NE(r.hero().state, HeroState::Dead);
    }
}

TEST(CourseTest, JumpingOverABlockClearsItOnlyFarEnoughFromItsCentre) {
    struct Case {
        double feetAboveCentre;
        bool hit;
    };
    for (const auto& c : {Case{43.9, true}, Case{44, false}}) {
        BareCourse bare;
        Player hero;
        Block& b = bare.course.add_block({1000, 1016});
        hero.x = b.view->x;
        hero.y = b.view->y - c.feetAboveCentre;
        bare.course.dispatch_blocks(hero, false);
        EXPECT_EQ(b.used, c.hit) << "feet " << c.feetAboveCentre << " above the block's centre should "
                                 << (c.hit ? "hit it" : "clear it");
    }
}

TEST(RunBlockTest, AHitBlockSinksAndVanishesInTheModesTime) {
    struct Case {
        const char* scene;
        int frames; // 900 ms or 500 ms
    };
    for (const auto& c : {Case{"play", 27}, Case{"worldcompetition", 15}}) {
        SCOPED_TRACE(c.scene);
        RunHarness r(c.scene);
        r.bareCourse();
        r.blockAhead();
        const platform::DisplayPtr view = r.run->course().blocks().back()->view;
        const double heroY = r.hero().y;
        r.h.frames(1);
        r.h.frames(c.frames - 2);
        EXPECT_FALSE(view->isRemoved());
        EXPECT_GT(view->y, heroY - 24 + 20) << "sinking towards the hero's feet";
        r.h.frames(3);
        EXPECT_TRUE(view->isRemoved());
        EXPECT_TRUE(r.run->course().blocks().empty());
    }
}

TEST(RunBlockTest, TheLastLifeLostKillsTheHeroAndEndsTheRunASecondLater) {
    RunHarness r;
    r.bareCourse();
    r.fatalHitNext();
    r.h.frames(1);
    EXPECT_EQ(r.hero().lives, -1);
    EXPECT_EQ(r.hero().state, HeroState::Dead);
    r.h.frames(1);
    EXPECT_TRUE(visibleAt(r.h, "0", 352, 60)) << "the HUD shows 0 in the last second";
    const double x = r.hero().x;
    r.h.tap(200, 200);
    EXPECT_EQ(r.hero().state, HeroState::Dead) << "a dead hero ignores taps";
    r.h.frames(10);
    EXPECT_GT(r.hero().x, x) << "the world goes on during the last second";
    r.h.frames(17);
    EXPECT_EQ(r.h.scene(), "play");
    r.h.frames(2);
    EXPECT_EQ(r.h.scene(), "afterplay");
    EXPECT_EQ(r.h.g().temptotalcoins, 1);
}

TEST(CourseTest, SpawnsLieOnTheirPlatformsAwayFromTheEnds) {
    BareCourse bare(11);
    int blocks = 0, bonuses = 0;
    driveAtFullSpeed(bare, 600, [&] {
        for (const auto& g : bare.course.grounds()) {
            for (const auto& b : bare.course.blocks()) {
                const double x = b->view->x;
                if (x < g->x || x > g->right() || b->view->y != g->y - 24) {
                    continue;
                }
                ++blocks;
                EXPECT_GE(x, g->x + 50);
                EXPECT_LE(x, g->right() - 50);
            }
        }
        bonuses += static_cast<int>(bare.course.bonuses().size());
    });
    EXPECT_GT(blocks, 0) << "a course of 600 steps should carry blocks";
    EXPECT_GT(bonuses, 0) << "and bonuses";
}

} // namespace
} // namespace tolvex::run::testing
