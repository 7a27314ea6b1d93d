#include "app/catalogue.h"
#include "app/game.h"
#include "app/portrait_hint.h"
#include "app/scenes.h"
#include "autoplay/autoplayer.h"
#include "competition/proofs.h"
#include "platform/engine/number.h"
#include "platform/headless/driver.h"
#include "platform/os/data_folder.h"
#include "platform/sdl/window.h"
#include "registry/scene_registry.h"
#include "replay/recorder.h"
#include "replay/watch.h"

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
    bool autoplay = false;
    std::string replay;
    std::string script;
    int scale = 1;
    std::optional<platform::headless::ScreenSize> screen;
    std::optional<std::uint64_t> seed;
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

// A file the game is to read: an empty name (an unset variable in a script) would quietly start an
// ordinary game that stores, or read standard input.
template <std::string Options::*File> Verdict setFile(Options& o, std::string_view v) {
    if (v.empty()) {
        return std::string("must name a file");
    }
    o.*File = v;
    return std::nullopt;
}

// The score service's base address: an http or https address with a host, and nothing in it that a
// request line or a log could be misled by.
Verdict setScoreUrl(Options& o, std::string_view v) {
    const auto scheme = v.find("://");
    const std::string_view name = scheme == std::string_view::npos ? std::string_view() : v.substr(0, scheme);
    const bool printable = std::all_of(v.begin(), v.end(), [](char c) { return c > ' ' && c != 0x7f; });
    if ((name != "http" && name != "https") || v.size() == scheme + 3 || v[scheme + 3] == '/' || !printable ||
        v.size() > 2048) {
        return std::string("must be an http:// or https:// address with a host, without spaces");
    }
    // The page path is added with its own slash.
    while (v.back() == '/') {
        v.remove_suffix(1);
    }
    o.config.scoreBaseUrl = v;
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
     setFile<&Options::script>},
    {"--data-dir", "DIR", "",
     "where the preferences store, the device id and the recorded runs live (default: tolvex/ in "
     "$XDG_DATA_HOME, else ~/.local/share/tolvex)",
     [](Options& o, std::string_view v) -> Verdict {
         // An empty value (an unset variable in a script) must not mean the player's own folder.
         if (v.empty()) {
             return std::string("must name a folder");
         }
         o.settings.dataDir = v;
         return std::nullopt;
     }},
    {"", "DIR", "XDG_DATA_HOME", "the folder that holds the data folder tolvex/ when no --data-dir is given",
     // Read where the data folder is chosen; listed here so --help names it.
     [](Options&, std::string_view) -> Verdict { return std::nullopt; }},
    {"--seed", "N", "",
     "seeds the one random generator, so a seed and a script replay a run (default: a fresh seed at "
     "every start of the window, so each launch lays another course; 1 with --headless)",
     [](Options& o, std::string_view v) -> Verdict {
         constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
         if (const auto n = platform::parseNumber<std::uint64_t>(v, 0, kMax)) {
             o.seed = *n;
             return std::nullopt;
         }
         return "must be " + platform::numberRule<std::uint64_t>(0, kMax);
     }},
    {"--score-url", "URL", "TOLVEX_SCORE_URL",
     "base address of the world competition's score service (default http://127.0.0.1:8080)", setScoreUrl},
    {"--reachability", "HOST:PORT", "TOLVEX_REACHABILITY",
     "the host whose answer tells the game it is online (default www.example.com:80)", setReachability},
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
    {"--replay", "FILE", "",
     "watch a recorded run (docs/replays.md) in the window, or with --headless check that it plays as "
     "recorded; nothing is stored or sent",
     setFile<&Options::replay>},
    {"--autoplay", "", "",
     "the game plays free runs by itself: a demo in the window, or headless for tests and soaks; nothing "
     "is stored",
     turnOn<&Options::autoplay>},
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
    // A script is read by the headless driver only: a window would ignore it and play on its own.
    if (o.stop == Options::Stop::No && !o.script.empty() && !o.headless) {
        std::cerr << "tolvex: --script needs --headless\n";
        return 2;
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
    // The assets lie at the same place relative to the binary installed and in the build tree
    // (share/tolvex beside its bin folder by default; the build tree links them there), or else
    // right next to the binary; never at a path of the machine that built it.
    const fs::path share = (dir / TOLVEX_ASSETS_FROM_BIN).lexically_normal();
    for (const fs::path& candidate : {share, dir}) {
        if (fs::exists(candidate / "media") && fs::exists(candidate / "images")) {
            return candidate;
        }
    }
    // Without its pictures and sounds the game would run blank and silent: say where it looked.
    std::cerr << "tolvex: the game's pictures and sounds are missing (looked in " << share.string() << " and "
              << dir.string() << ")\n";
    return share;
}

// What a session keeps beside its game: recorded runs to watch, and the autoplayer. Let go before
// the game.
struct Extras {
    std::unique_ptr<replay::Watch> watch;
    std::unique_ptr<autoplay::Autoplayer> autoplayer;
    std::unique_ptr<app::PortraitHint> portraitHint;
};

// Registers the scenes, chooses the recorder and starts the game. The player's runs are recorded
// into the data folder's `replays/`; a game that watches a recorded run or plays by itself keeps
// its runs in memory only and stores nothing. Returns why the replay asked for cannot start.
std::optional<std::string> startGame(const Options& o, platform::Platform& p, app::Game& game, Extras& x) {
    registry::registerScenes(game);
    if (!o.replay.empty() || o.autoplay) {
        game.runJournal = std::make_unique<replay::Recorder>(game, std::filesystem::path());
    } else {
        replay::startRecording(game);
    }
    game.start();
    // What the next screens show is made ready while the menu stands idle, a piece a frame: every
    // picture and sound of the catalogue, and the fonts of their numbers.
    for (const char* image : app::catalogue::kImages) {
        p.prepareAhead([&p, image] { p.prepareImage(image); });
    }
    for (const char* sound : app::catalogue::kSounds) {
        p.prepareAhead([&p, sound] { p.audio().load(sound); });
    }
    // The sizes of the numbers and words the run's display, the after-run screen (and the house
    // advertisement over it, up to 44), the shop and the boards show: each font opened and its
    // letters measured, and opened too at the size a frame draws them, its digits drawn once.
    for (const float size : {10.0f, 12.0f, 14.0f, 16.0f, 20.0f, 22.0f, 44.0f}) {
        for (const bool bold : {false, true}) {
            p.prepareAhead([&p, size, bold] {
                float w = 0, h = 0;
                const char* const letters =
                    "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz!";
                p.stage().measurer().measure(letters, size, bold, w, h);
                // Drawn: the digits alone, a small picture (the letters' would be thousands of pixels
                // wide at a phone's resolution); the font itself is what the first screen waits on.
                p.prepareText("0123456789", size, bold);
            });
        }
    }
    x.portraitHint = std::make_unique<app::PortraitHint>(game);
    x.watch = std::make_unique<replay::Watch>(game);
    if (o.autoplay) {
        game.prefs.holdSaves(true);
        x.autoplayer = std::make_unique<autoplay::Autoplayer>(p);
    }
    return o.replay.empty() ? std::nullopt : x.watch->replay(o.replay);
}

// How a replay went, in one line: 0 when it played as recorded, else 2.
int verdict(const std::string& file, const replay::ReplayRun& r) {
    if (r.outcome() == replay::ReplayRun::Outcome::Differed) {
        std::cerr << "tolvex: " << file << ": " << r.difference() << "\n";
        return 2;
    }
    const app::RunEnd& e = r.record().end;
    std::cout << "tolvex: " << file << " played as recorded: " << r.record().start.scene << ", "
              << replay::endKindName(e.kind) << " after " << e.frame - r.record().start.frame
              << " frames, distance " << e.x << ", award " << e.award << "\n";
    return 0;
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
    o.settings.seed = platform::launchSeed(o.seed, !o.headless);
    // A save that meets a file-size limit fails and is logged; the signal would end the game.
    std::signal(SIGXFSZ, SIG_IGN);

    if (!o.headless) {
        // The game and what it keeps beside it; that goes first.
        struct Shown {
            std::shared_ptr<app::Game> game;
            Extras extras;
        };
        Shown* shown = nullptr;
        platform::Platform* shownPlatform = nullptr;
        std::optional<std::string> failed;
        std::int64_t doneAt = -1;
        int rc = 0;
        platform::sdl::WindowOptions window{.fullscreen = o.fullscreen, .icon = app::catalogue::hero.fall};
        window.watchOnly = !o.replay.empty() || o.autoplay;
        window.dumpGame = [&shown](nlohmann::json& d) {
            if (shown != nullptr) {
                app::addGameDump(*shown->game, d);
                d["proofs"] = competition::dumpProofs(*shown->game);
            }
        };
        // A watched run's window closes a few seconds after its end has shown.
        window.finished = [&] {
            if (failed) {
                return true;
            }
            const replay::ReplayRun* r =
                shown != nullptr && shown->extras.watch ? shown->extras.watch->current() : nullptr;
            if (r == nullptr || r->outcome() == replay::ReplayRun::Outcome::Playing) {
                return false;
            }
            if (doneAt < 0) {
                doneAt = shownPlatform->clock.frame();
                rc = verdict(o.replay, *r);
            }
            return shownPlatform->clock.frame() - doneAt > 3 * platform::kFramesPerSecond;
        };
        const int windowRc = platform::sdl::runWindow(o.settings, window, [&](platform::Platform& p) {
            p.log.setEcho(true);
            auto keep = std::make_shared<Shown>();
            keep->game = std::make_shared<app::Game>(p, o.config);
            failed = startGame(o, p, *keep->game, keep->extras);
            shown = keep.get();
            shownPlatform = &p;
            return std::shared_ptr<void>(keep);
        });
        if (failed) {
            std::cerr << "tolvex: " << *failed << "\n";
            return 2;
        }
        return windowRc != 0 ? windowRc : rc;
    }

    // The headless game keeps its data where --data-dir says (the desktop's folder without it).
    const auto dataDir = platform::os::prepareDataFolder(o.settings.dataDir,
                                                         platform::os::dataHomeFromEnvironment(), std::cerr);
    if (!dataDir) {
        // A folder named by --data-dir that cannot be used is a wrong argument; the player's own
        // folder that cannot be made is a fault of the system.
        return o.settings.dataDir.empty() ? 1 : 2;
    }
    o.settings.dataDir = *dataDir;
    platform::headless::Records records;
    platform::Platform p(
        o.settings, [&](platform::Platform& pl) { return platform::headless::makeBackend(pl, records); });
    // A screen named at start-up is the one the game lays out for and lets go by, from its first
    // screen on, held as the player would hold it (upright, it asks to be turned); a screenshot
    // line's own size only draws the frame.
    if (o.screen) {
        p.setScreen(platform::screenAreaOf(o.screen->w, o.screen->h));
    }
    app::Game game(p, o.config);
    Extras extras;
    if (const auto failed = startGame(o, p, game, extras)) {
        std::cerr << "tolvex: " << *failed << "\n";
        return 2;
    }

    platform::headless::DriverOptions driver;
    driver.screenshotScale = o.scale;
    driver.screen = o.screen;
    driver.dumpGame = [&](nlohmann::json& d) {
        app::addGameDump(game, d);
        d["replay"] = extras.watch->dump();
        d["proofs"] = competition::dumpProofs(game);
    };
    driver.replay = [&](const std::string& file) { return extras.watch->replay(file); };
    driver.record = [&](const std::string& file) { return extras.watch->record(file); };
    if (!o.replay.empty() && o.script.empty()) {
        // Played through: a replay stops by itself one frame past its recorded end at the latest.
        const replay::ReplayRun& r = *extras.watch->current();
        while (r.outcome() == replay::ReplayRun::Outcome::Playing) {
            p.tick();
        }
        const int rc = verdict(o.replay, r);
        return rc;
    }
    int rc = 0;
    if (o.script.empty()) {
        rc = platform::headless::runScript(p, records, std::cin, std::cout, std::cerr, driver);
    } else if (std::ifstream in(o.script); !in) {
        std::cerr << "tolvex: cannot read script " << o.script << "\n";
        rc = 2;
    } else {
        rc = platform::headless::runScript(p, records, in, std::cout, std::cerr, driver);
    }
    // A replay the script watched must have played as recorded so far.
    if (rc == 0 && !o.replay.empty() &&
        extras.watch->current()->outcome() == replay::ReplayRun::Outcome::Differed) {
        rc = verdict(o.replay, *extras.watch->current());
    }
    return rc;
}
