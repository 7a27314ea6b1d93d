#include "run/run.h"

#include "app/catalogue.h"

#include <algorithm>
#include <cmath>

namespace tolvex::run {

namespace catalogue = app::catalogue;
using platform::kContentHeight;
using platform::kContentWidth;

namespace {

// Platforms are made this far beyond the right edge of the screen.
constexpr double kLookAhead = 100;
constexpr double kShortestGap = 100;
constexpr double kLongestGapAtStartSpeed = 320;

// The parallax layers: how far each moves per step for a speed, and where it wraps.
constexpr double kFarDivisor = 15000, kFarWrapBelow = -500, kFarWrapTo = -100;
constexpr double kFar2Divisor = 6000, kFar2WrapBelow = -400, kFar2WrapTo = -200;
constexpr double kNearDivisor = 30, kNearWrapBelow = -600, kNearWrapTo = 1000;

// The camera keeps the hero's feet between a third and five sixths of the screen's height, and
// shows no world above 0 nor below 960.
constexpr double kFeetHighest = kContentHeight / 3;
constexpr double kFeetLowest = 5 * kContentHeight / 6;
constexpr double kWorldYTop = 0;
constexpr double kWorldYBottom = -2 * kContentHeight;

} // namespace

void RunScene::buildBackgrounds() {
    auto& stage = p.stage();
    // The two far layers are moved and wrapped by their bottom-left corners, the near one by its centre.
    far2_ = stage.newImage(*backgroundgroup_, catalogue::backgrounds_village.far2);
    far2_->x = -250;
    far2_->y = 0;
    far2_->setAnchor(0, 1);
    far_ = stage.newImage(*backgroundgroup_, catalogue::backgrounds_village.far);
    far_->x = -200;
    far_->y = 250;
    far_->setAnchor(0, 1);
    near1_ = stage.newImageAt(*backgroundgroup_, catalogue::backgrounds_village.near1, 970, 250, 400, 200);

    // Platforms are made many times a second: their pieces' sizes are looked up once.
    float h = 0;
    stage.sizer().naturalSize(catalogue::screenElements.ground_left, leftW_, pieceH_);
    stage.sizer().naturalSize(catalogue::screenElements.ground_center, centreW_, h);
    stage.sizer().naturalSize(catalogue::screenElements.ground_right, rightW_, h);
}

double RunScene::viewLeft() const {
    return -localGroup_->x;
}

GapRange RunScene::gapRange(double prevEnd, double vx) {
    const double lo = prevEnd + kShortestGap;
    const double hi = std::floor(prevEnd + kLongestGapAtStartSpeed * vx / kConst.start_speed);
    return {static_cast<std::int64_t>(std::ceil(lo)), static_cast<std::int64_t>(hi)};
}

Ground& RunScene::add_ground(Point pos, int level) {
    const std::int64_t kind = p.random.range(1, 100);
    const std::int64_t middle = kind < 30 ? p.random.range(5, 15) : p.random.range(3, 7);
    Ground& g = layGround(pos, level, static_cast<int>(middle));
    placeObjects(g);
    return g;
}

Ground& RunScene::layGround(Point pos, int level, int middlePieces) {
    auto& stage = p.stage();
    auto g = std::make_unique<Ground>();
    g->view = stage.newGroup(*localGroup_);
    g->view->x = static_cast<float>(pos.x);
    g->view->y = static_cast<float>(pos.y);
    g->x = pos.x;
    g->y = pos.y;
    g->level = level;
    stage.newImageRect(*g->view, catalogue::screenElements.ground_left, leftW_, pieceH_, 0, 0);
    for (int n = 1; n <= middlePieces; ++n) {
        stage.newImageRect(*g->view, catalogue::screenElements.ground_center, centreW_, pieceH_,
                           leftW_ + static_cast<float>(n - 1) * centreW_, 0);
    }
    const float rightLeft = leftW_ + static_cast<float>(middlePieces) * centreW_;
    stage.newImageRect(*g->view, catalogue::screenElements.ground_right, rightW_, pieceH_, rightLeft, 0);
    g->width = rightLeft + rightW_;
    grounds_.push_back(std::move(g));
    return *grounds_.back();
}

Ground* RunScene::farest_ground(int level) {
    Ground* far = nullptr;
    for (auto& g : grounds_) {
        if (g->level == level && g->x > 0 && (far == nullptr || g->x > far->x)) {
            far = g.get();
        }
    }
    return far;
}

void RunScene::gen_ground() {
    const double horizon = viewLeft() + kContentWidth + kLookAhead;
    for (int level = 1; level <= kLevels; ++level) {
        const Ground* far = farest_ground(level);
        if (far != nullptr && far->right() > horizon) {
            continue;
        }
        const double prevEnd = far != nullptr ? far->right() : 0;
        const GapRange gap = gapRange(prevEnd, player_.vx);
        const auto x = static_cast<double>(p.random.range(gap.lo, gap.hi));
        add_ground({x, levelTop(level)}, level);
    }
}

void RunScene::del_grounds() {
    const double left = viewLeft();
    std::erase_if(grounds_, [left](const std::unique_ptr<Ground>& g) {
        if (g->right() < left) {
            g->view->removeSelf();
            return true;
        }
        return false;
    });
}

void RunScene::placeCamera() {
    Player& pl = player_;
    // 1 and 2: across, by the lives the camera counts.
    double off = pl.lives + pl.moving;
    if (off > kConst.max_lives) {
        off = kConst.max_lives;
    }
    localGroup_->x = static_cast<float>(-pl.x + kConst.offset + off * kConst.lives_offset);
    // The knock-back wears off over a second.
    const double back = 1.0 / kStepsPerSecond;
    if (pl.moving > 0) {
        pl.moving = std::max(0.0, pl.moving - back);
    } else if (pl.moving < 0) {
        pl.moving = std::min(0.0, pl.moving + back);
    }
    // 3 and 4: up and down, within the course.
    double worldY = localGroup_->y;
    const double feet = worldY + pl.y;
    if (feet < kFeetHighest) {
        worldY = kFeetHighest - pl.y;
    } else if (feet > kFeetLowest) {
        worldY = kFeetLowest - pl.y;
    }
    localGroup_->y = static_cast<float>(std::clamp(worldY, kWorldYBottom, kWorldYTop));
}

void RunScene::updateBackgrounds(double speed) {
    far_->x -= static_cast<float>(speed / kFarDivisor);
    if (far_->x < kFarWrapBelow) {
        far_->x = kFarWrapTo;
    }
    far2_->x -= static_cast<float>(speed / kFar2Divisor);
    if (far2_->x < kFar2WrapBelow) {
        far2_->x = kFar2WrapTo;
    }
    near1_->x -= static_cast<float>(speed / kNearDivisor);
    if (near1_->x < kNearWrapBelow) {
        near1_->x = kNearWrapTo;
    }
}

} // namespace tolvex::run
