#include "registry/scene_registry.h"

#include "app/scenes.h"
#include "competition/competition.h"
#include "competition/proofs.h"
#include "run/run_scene.h"
#include "screens/screens.h"
#include "shop/shop.h"

namespace tolvex::registry {

using app::Game;

void registerScenes(Game& game) {
    auto& scenes = game.platform.scenes();
    const auto add = [&](const char* name, auto make) {
        scenes.registerScene(name, [&game, make] { return make(game); });
    };
    add("menu", screens::makeMenu);
    add("selectgame", screens::makeSelectgame);
    add("showfreemodeHelp", screens::makeFreemodeHelp);
    add("showworldcompetitionHelp", screens::makeWorldcompetitionHelp);
    add("afterplay", screens::makeAfterplay);
    add("play", [](Game& g) { return run::makeRunScene(g, run::Mode::Free); });
    add("worldcompetition", [](Game& g) { return run::makeRunScene(g, run::Mode::Competition); });
    add("diescreen", screens::makeDiescreen);
    add("shop", shop::makeShop);
    add("aftershop", shop::makeAftershop);
    add("stats", competition::makeStats);
    add("mystats", competition::makeMystats);
    add("userDetails", competition::makeUserDetails);
    add("initialuserdetails", competition::makeInitialUserDetails);
    add("afterworldcompetition", competition::makeAfterworldcompetition);
    // The mode selection knows nothing of the world competition; it only says a run may come.
    game.competitionMayCome = [&game] {
        if (auto* desk = competition::proofDeskOf(game)) {
            desk->askForTicket();
        }
    };
}

} // namespace tolvex::registry
