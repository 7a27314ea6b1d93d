#include "run/leaving.h"

#include <vector>

namespace tolvex::run {

void LeavingViews::keep(platform::DisplayPtr view, double reach, std::shared_ptr<const void> owner) {
    kept_.push_back({std::move(view), reach, std::move(owner)});
}

void LeavingViews::trim(double screenLeft) {
    std::erase_if(kept_, [screenLeft](const Kept& k) {
        if (k.view->isRemoved()) {
            return true;
        }
        if (k.view->x + k.reach < screenLeft) {
            k.view->removeSelf();
            return true;
        }
        return false;
    });
}

void LeavingViews::clear() {
    for (const Kept& k : kept_) {
        k.view->removeSelf();
    }
    kept_.clear();
}

} // namespace tolvex::run
