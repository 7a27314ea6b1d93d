#include "app/game.h"
#include "app/scenes.h"
#include "platform/headless/driver.h"
#include "platform/sdl/window.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace tolvex;

struct Options {
    bool headless = false;
    bool fullscreen = false;
    std::string script;
    int scale = 1;
    platform::PlatformSettings settings;
    app::Config config;
};

void usage() {
    std::cerr << "usage: tolvex [--headless] [--script FILE] [--data-dir DIR] [--seed N] [--score-url URL]\n"
                 "              [--reachability HOST:PORT] [--simulator] [--fullscreen] [--scale K]\n";
}

bool setReachability(app::Config& c, const std::string& hostPort) {
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    try {
        const int port = std::stoi(hostPort.substr(colon + 1));
        if (port <= 0 || port > 65535) {
            return false;
        }
        c.reachabilityHost = hostPort.substr(0, colon);
        c.reachabilityPort = port;
        return true;
    } catch (...) {
        return false;
    }
}

std::filesystem::path findResources(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) {
        exe = fs::absolute(argv0, ec);
    }
    const fs::path dir = exe.parent_path();
    // Installed: the assets lie next to the binary (or in the usual share folder); from the build
    // tree: in the source tree.
    for (const fs::path& candidate : {dir, dir.parent_path() / "share" / "tolvex"}) {
        if (fs::exists(candidate / "media") && fs::exists(candidate / "images")) {
            return candidate;
        }
    }
    return TOLVEX_SOURCE_RESOURCES;
}

std::filesystem::path defaultDataDir() {
    char* pref = SDL_GetPrefPath("tolvex", "tolvex");
    std::filesystem::path dir = pref != nullptr ? pref : ".";
    SDL_free(pref);
    return dir;
}

int parse(int argc, char** argv, Options& o) {
    // Environment first, so that flags win.
    if (const char* url = std::getenv("TOLVEX_SCORE_URL"); url != nullptr && *url != '\0') {
        o.config.scoreBaseUrl = url;
    }
    if (const char* r = std::getenv("TOLVEX_REACHABILITY"); r != nullptr && *r != '\0') {
        if (!setReachability(o.config, r)) {
            std::cerr << "tolvex: TOLVEX_REACHABILITY must be HOST:PORT\n";
            return 2;
        }
    }
    if (const char* id = std::getenv("TOLVEX_AD_APP_ID"); id != nullptr && *id != '\0') {
        o.config.adAppId = id;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "tolvex: " << a << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--simulator") {
            o.settings.simulator = true;
        } else if (a == "--script") {
            if (!value(o.script))
                return 2;
        } else if (a == "--data-dir") {
            if (!value(v))
                return 2;
            o.settings.dataDir = v;
        } else if (a == "--score-url") {
            if (!value(v))
                return 2;
            o.config.scoreBaseUrl = v;
        } else if (a == "--reachability") {
            if (!value(v))
                return 2;
            if (!setReachability(o.config, v)) {
                std::cerr << "tolvex: --reachability must be HOST:PORT\n";
                return 2;
            }
        } else if (a == "--seed" || a == "--scale") {
            if (!value(v))
                return 2;
            try {
                std::size_t used = 0;
                const unsigned long long n = std::stoull(v, &used);
                if (used != v.size())
                    throw std::invalid_argument(v);
                if (a == "--seed") {
                    o.settings.seed = n;
                } else {
                    if (n < 1 || n > 8)
                        throw std::out_of_range(v);
                    o.scale = static_cast<int>(n);
                }
            } catch (...) {
                std::cerr << "tolvex: " << a << " needs a whole number\n";
                return 2;
            }
        } else if (a == "--help" || a == "-h") {
            usage();
            return 1;
        } else {
            std::cerr << "tolvex: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    while (!o.config.scoreBaseUrl.empty() && o.config.scoreBaseUrl.back() == '/') {
        o.config.scoreBaseUrl.pop_back();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse(argc, argv, o); rc != 0) {
        return rc == 1 ? 0 : rc;
    }
    o.settings.resourceDir = findResources(argv[0]);
    if (o.settings.dataDir.empty()) {
        o.settings.dataDir = defaultDataDir();
    }

    if (!o.headless) {
        return platform::sdl::runWindow(o.settings, {.fullscreen = o.fullscreen}, [&](platform::Platform& p) {
            p.log.setEcho(true);
            auto game = std::make_shared<app::Game>(p, o.config);
            game->start();
            return std::shared_ptr<void>(game);
        });
    }

    platform::headless::Records records;
    platform::Platform p(
        o.settings, [&](platform::Platform& pl) { return platform::headless::makeBackend(pl, records); });
    app::Game game(p, o.config);
    game.start();

    platform::headless::DriverOptions driver;
    driver.screenshotScale = o.scale;
    driver.dumpGame = [&](nlohmann::json& d) { app::addGameDump(game, d); };
    if (o.script.empty()) {
        return platform::headless::runScript(p, records, std::cin, std::cout, std::cerr, driver);
    }
    std::ifstream in(o.script);
    if (!in) {
        std::cerr << "tolvex: cannot read script " << o.script << "\n";
        return 2;
    }
    return platform::headless::runScript(p, records, in, std::cout, std::cerr, driver);
}
