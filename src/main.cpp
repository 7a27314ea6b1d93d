#include "app/catalogue.h"
#include "app/game.h"
#include "app/scenes.h"
#include "platform/headless/driver.h"
#include "platform/number.h"
#include "platform/sdl/data_folder.h"
#include "platform/sdl/window.h"
#include "registry/scene_registry.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace tolvex;

// What the player asked for on the command line and in the environment.
struct Options {
    bool headless = false;
    bool fullscreen = false;
    std::string script;
    int scale = 1;
    std::optional<platform::headless::ScreenSize> screen;
    platform::PlatformSettings settings;
    app::Config config;
    // Set by --help and --version: print and stop.
    enum class Stop { No, Help, Version } stop = Stop::No;
};

// A flag's value rule: nothing when it took the value, else what the value must be ("must be ...").
using Verdict = std::optional<std::string>;

struct Flag {
    std::string_view name;  // empty for a setting only the environment gives
    std::string_view value; // the value's name in --help; empty for a switch
    std::string_view env;   // the environment variable for the same setting; flags win over it
    std::string_view help;
    Verdict (*apply)(Options&, std::string_view value);
};

Verdict setReachability(Options& o, std::string_view hostPort) {
    const auto colon = hostPort.rfind(':');
    const auto port = colon == std::string_view::npos || colon == 0
                          ? std::nullopt
                          : platform::parseNumber(hostPort.substr(colon + 1), 1, 65535);
    if (!port) {
        return "must be HOST:PORT, the port " + platform::numberRule(1, 65535);
    }
    o.config.reachabilityHost = hostPort.substr(0, colon);
    o.config.reachabilityPort = *port;
    return std::nullopt;
}

template <bool Options::*Switch> Verdict turnOn(Options& o, std::string_view) {
    o.*Switch = true;
    return std::nullopt;
}

template <std::string Options::*Text> Verdict setText(Options& o, std::string_view v) {
    o.*Text = v;
    return std::nullopt;
}

template <Options::Stop Why> Verdict stopWith(Options& o, std::string_view) {
    o.stop = Why;
    return std::nullopt;
}

// Every flag and environment setting of the game, in the order --help lists them.
const Flag kFlags[] = {
    {"--headless", "", "", "run without a window or sound, driven by a script (docs/driver.md)",
     turnOn<&Options::headless>},
    {"--script", "FILE", "", "with --headless: read the driver's commands from FILE, not standard input",
     setText<&Options::script>},
    {"--data-dir", "DIR", "",
     "where the preferences store and the device id live (default: the user's data folder)",
     [](Options& o, std::string_view v) -> Verdict {
         o.settings.dataDir = v;
         return std::nullopt;
     }},
    {"--seed", "N", "", "seeds the one random generator, so a seed and a script replay a run (default 1)",
     [](Options& o, std::string_view v) -> Verdict {
         constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
         if (const auto n = platform::parseNumber<std::uint64_t>(v, 0, kMax)) {
             o.settings.seed = *n;
             return std::nullopt;
         }
         return "must be " + platform::numberRule<std::uint64_t>(0, kMax);
     }},
    {"--score-url", "URL", "TOLVEX_SCORE_URL", "base address of the world competition's score service",
     [](Options& o, std::string_view v) -> Verdict {
         // The page path is added with its own slash.
         while (!v.empty() && v.back() == '/') {
             v.remove_suffix(1);
         }
         o.config.scoreBaseUrl = v;
         return std::nullopt;
     }},
    {"--reachability", "HOST:PORT", "TOLVEX_REACHABILITY",
     "the host whose answer tells the game it is online", setReachability},
    {"", "ID", "TOLVEX_AD_APP_ID", "the advertisement provider's application identifier",
     [](Options& o, std::string_view v) -> Verdict {
         o.config.adAppId = v;
         return std::nullopt;
     }},
    {"--simulator", "", "", "run as in the development simulator: no advertisements",
     [](Options& o, std::string_view) -> Verdict {
         o.settings.simulator = true;
         return std::nullopt;
     }},
    {"--fullscreen", "", "", "open the window full screen", turnOn<&Options::fullscreen>},
    {"--scale", "K", "", "with --headless: the scale of screenshots that name none, 1 to 8 (default 1)",
     [](Options& o, std::string_view v) -> Verdict {
         if (const auto n = platform::parseNumber(v, 1, 8)) {
             o.scale = *n;
             return std::nullopt;
         }
         return "must be " + platform::numberRule(1, 8);
     }},
    {"--screen", "WxH", "",
     "with --headless: the device screen in pixels that screenshots show, margins included (default: the "
     "content area times --scale)",
     [](Options& o, std::string_view v) -> Verdict {
         platform::headless::ScreenSize size;
         if (platform::headless::parseScreenSize(v, size)) {
             o.screen = size;
             return std::nullopt;
         }
         return "must be WxH in pixels, each side " +
                platform::numberRule(1, platform::headless::kMaxScreenSide);
     }},
    {"--help", "", "", "print this help and stop", stopWith<Options::Stop::Help>},
    {"--version", "", "", "print the version and stop", stopWith<Options::Stop::Version>},
};

void printHelp(std::ostream& out) {
    const auto flagText = [](const Flag& f) {
        return std::string(f.name) + (f.value.empty() ? "" : " " + std::string(f.value));
    };
    const auto envText = [](const Flag& f) { return std::string(f.env) + "=" + std::string(f.value); };
    std::size_t width = 0;
    for (const Flag& f : kFlags) {
        width = std::max({width, flagText(f).size(), envText(f).size()});
    }
    const auto column = [&](std::string left, std::string_view help) {
        left.resize(width + 2, ' ');
        out << "  " << left << help << '\n';
    };
    out << "usage: tolvex [FLAG]...\n"
           "Tolvex, a landscape endless runner. Opens a window unless --headless is given.\n\nFlags:\n";
    for (const Flag& f : kFlags) {
        if (!f.name.empty()) {
            column(flagText(f), f.help);
        }
    }
    out << "\nEnvironment (the flags win over it):\n";
    for (const Flag& f : kFlags) {
        if (!f.env.empty()) {
            column(envText(f), f.name.empty() ? f.help : "as " + std::string(f.name));
        }
    }
}

// Reads the environment, then the flags. Returns 0, or 2 after saying on standard error what was wrong.
int parse(int argc, char** argv, Options& o) {
    for (const Flag& f : kFlags) {
        const char* v = f.env.empty() ? nullptr : std::getenv(std::string(f.env).c_str());
        if (v == nullptr || *v == '\0') {
            continue;
        }
        if (auto wrong = f.apply(o, v)) {
            std::cerr << "tolvex: " << f.env << " " << *wrong << ", not '" << v << "'\n";
            return 2;
        }
    }
    for (int i = 1; i < argc && o.stop == Options::Stop::No; ++i) {
        const std::string_view a = argv[i] == std::string_view("-h") ? "--help" : argv[i];
        const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                       [&](const Flag& f) { return !f.name.empty() && f.name == a; });
        if (flag == std::end(kFlags)) {
            std::cerr << "tolvex: unknown option " << a << " (tolvex --help lists them)\n";
            return 2;
        }
        std::string_view value;
        if (!flag->value.empty()) {
            if (i + 1 >= argc) {
                std::cerr << "tolvex: " << a << " needs a value (" << flag->value << ")\n";
                return 2;
            }
            value = argv[++i];
        }
        if (auto wrong = flag->apply(o, value)) {
            std::cerr << "tolvex: " << a << " " << *wrong << ", not '" << value << "'\n";
            return 2;
        }
    }
    return 0;
}

std::filesystem::path findResources(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) {
        exe = fs::absolute(argv0, ec);
    }
    const fs::path dir = exe.parent_path();
    // The assets lie in share/tolvex beside the binary's bin folder, installed or in the build tree
    // (which links them there), or else right next to the binary; never at a path of the machine
    // that built it.
    const fs::path share = dir.parent_path() / "share" / "tolvex";
    for (const fs::path& candidate : {share, dir}) {
        if (fs::exists(candidate / "media") && fs::exists(candidate / "images")) {
            return candidate;
        }
    }
    return share;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse(argc, argv, o); rc != 0) {
        return rc;
    }
    if (o.stop == Options::Stop::Help) {
        printHelp(std::cout);
        return 0;
    }
    if (o.stop == Options::Stop::Version) {
        std::cout << "tolvex " << TOLVEX_VERSION << "\n";
        return 0;
    }
    o.settings.resourceDir = findResources(argv[0]);
    // A save that meets a file-size limit fails and is logged; the signal would end the game.
    std::signal(SIGXFSZ, SIG_IGN);

    if (!o.headless) {
        app::Game* shown = nullptr;
        platform::sdl::WindowOptions window{.fullscreen = o.fullscreen, .icon = app::catalogue::hero.fall};
        window.dumpGame = [&shown](nlohmann::json& d) {
            if (shown != nullptr) {
                app::addGameDump(*shown, d);
            }
        };
        return platform::sdl::runWindow(o.settings, window, [&](platform::Platform& p) {
            p.log.setEcho(true);
            auto game = std::make_shared<app::Game>(p, o.config);
            registry::registerScenes(*game);
            game->start();
            shown = game.get();
            return std::shared_ptr<void>(game);
        });
    }

    // The headless game keeps its data where --data-dir says (the desktop's folder without it).
    const auto dataDir = platform::sdl::prepareDataFolder(
        o.settings.dataDir, platform::sdl::dataHomeFromEnvironment(), std::cerr);
    if (!dataDir) {
        return 1;
    }
    o.settings.dataDir = *dataDir;
    platform::headless::Records records;
    platform::Platform p(
        o.settings, [&](platform::Platform& pl) { return platform::headless::makeBackend(pl, records); });
    app::Game game(p, o.config);
    registry::registerScenes(game);
    game.start();

    platform::headless::DriverOptions driver;
    driver.screenshotScale = o.scale;
    driver.screen = o.screen;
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
