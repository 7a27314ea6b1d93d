#include "app/rateit.h"

#include "platform/engine/services.h"

namespace tolvex::app {

void RateIt::openURL(platform::System& system) const {
    if (!platformName_) {
        return;
    }
    if (*platformName_ == "iPhone OS" && iosUrl_) {
        system.openUrl(*iosUrl_);
    } else if (*platformName_ == "Android" && androidUrl_) {
        system.openUrl(*androidUrl_);
    }
}

} // namespace tolvex::app
