#include "app/interstitial.h"

namespace tolvex::app {

void tryShowInterstitial(Game& game, int bound) {
    const auto r = game.platform.random.range(0, bound);
    if (r == 0 && game.g.showAdvertisments) {
        game.platform.ads().init("vungle", game.config.adAppId);
        game.platform.ads().show("interstitial");
    }
}

} // namespace tolvex::app
