#include "app/rateit.h"

#include "platform/engine/services.h"

namespace tolvex::app {

void RateIt::openURL(platform::System& system) const {
    if (platformName_ == "Android" && androidUrl_) {
        system.openUrl(*androidUrl_);
    }
}

} // namespace tolvex::app
