#include "run/run_labels.h"

#include <string>

namespace tolvex::run {

namespace {

constexpr float kBannerWidth = 140, kBannerHeight = 29;
constexpr float kBannerX = 40, kBannerY = platform::kContentHeight - 30;
constexpr platform::Millis kBannerTime{3000};
constexpr float kGiftLabelX = 60, kGiftLabelY = 240, kGiftLabelSize = 22;
constexpr platform::Millis kGiftLabelTime{2000};
constexpr platform::Millis kLabelDelay{200};
constexpr float kLabelRise = 200;

} // namespace

void RunLabels::showBanner(const char* image) {
    // Readable whole: inward from the content area's left edge where the screen has no margin there.
    const float x = platform::wholeAcross(p_.screen(), kBannerX, kBannerWidth);
    floatAway(p_.stage().newImageAt(*view_, image, kBannerWidth, kBannerHeight, x, kBannerY), kBannerY,
              kBannerTime);
}

void RunLabels::showGiftLabel(std::int64_t value) {
    std::string text(1, '+');
    text.append(std::to_string(value));
    auto label = p_.stage().newText(*view_, text, 0, 0, kGiftLabelSize, true);
    label->x = kGiftLabelX;
    label->y = kGiftLabelY;
    floatAway(label, kGiftLabelY, kGiftLabelTime);
}

void RunLabels::floatAway(const platform::DisplayPtr& label, float fromY, platform::Millis time) {
    // After a moment it rises as it fades out, and goes.
    const std::weak_ptr<platform::DisplayObject> weak = label;
    p_.transitions.to(label, {.y = fromY - kLabelRise, .alpha = 0.0f}, time, kLabelDelay, [weak] {
        if (auto l = weak.lock()) {
            l->removeSelf();
        }
    });
}

} // namespace tolvex::run
