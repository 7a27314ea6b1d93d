#include "platform/headless/driver.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <thread>

namespace tolvex::platform::headless {

namespace {

// Numbers in a dump are rounded to thousandths, so 1000/30 steps read as people expect.
double tidy(double v) {
    const double r = std::round(v * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r;
}

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Image:
        return "image";
    case Kind::Text:
        return "text";
    case Kind::Sprite:
        return "sprite";
    case Kind::Field:
        return "field";
    case Kind::Group:
        break;
    }
    return "group";
}

nlohmann::json dumpDisplay(Platform& platform) {
    nlohmann::json list = nlohmann::json::array();
    forEachVisible(platform.stage(), [&](const DisplayObject& o) {
        const WorldBox b = worldBox(o);
        nlohmann::json j;
        j["kind"] = kindName(o.kind());
        switch (o.kind()) {
        case Kind::Image:
            j["asset"] = static_cast<const Image&>(o).asset();
            break;
        case Kind::Sprite: {
            const auto& s = static_cast<const Sprite&>(o);
            j["asset"] = s.sequence().sheet;
            j["frame"] = s.frame();
            break;
        }
        case Kind::Text: {
            const auto& t = static_cast<const Text&>(o);
            j["text"] = t.text();
            j["size"] = t.fontSize();
            j["bold"] = t.bold();
            j["color"] = {t.color.r, t.color.g, t.color.b};
            break;
        }
        case Kind::Field: {
            const auto& f = static_cast<const TextField&>(o);
            j["text"] = f.text;
            j["size"] = f.fontSize;
            j["focused"] = platform.focused().get() == &f;
            break;
        }
        case Kind::Group:
            break;
        }
        if (!o.name.empty()) {
            j["name"] = o.name;
        }
        j["x"] = tidy(b.cx);
        j["y"] = tidy(b.cy);
        j["w"] = tidy(b.w);
        j["h"] = tidy(b.h);
        j["alpha"] = tidy(b.alpha);
        j["rotation"] = tidy(b.rotation);
        j["tap"] = o.listensForTouches();
        list.push_back(std::move(j));
    });
    return list;
}

bool toNumber(const std::string& s, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

} // namespace

nlohmann::json dumpPlatform(Platform& platform, const Records& records) {
    nlohmann::json d;
    d["frame"] = platform.clock.frame();
    d["ms"] = tidy(platform.clock.nowMs());
    d["scene"] = platform.scenes().current();
    if (auto ov = platform.scenes().overlay()) {
        d["overlay"] = *ov;
    } else {
        d["overlay"] = nullptr;
    }
    d["display"] = dumpDisplay(platform);
    nlohmann::json playing = nlohmann::json::array();
    for (const auto& p : platform.audio().playing()) {
        playing.push_back({{"channel", p.channel}, {"asset", p.asset}, {"loops", p.loops}});
    }
    d["audio"] = {{"volume", tidy(platform.audio().volume())}, {"playing", playing}};
    d["ads"] = records.ads;
    d["urls"] = records.urls;
    d["http"] = records.http;
    d["log"] = platform.log.lines();
    return d;
}

int runScript(Platform& platform, Records& records, std::istream& in, std::ostream& out, std::ostream& err,
              const DriverOptions& options) {
    std::string raw;
    int number = 0;
    const auto fail = [&](const std::string& why) {
        err << "script line " << number << ": " << why << " in \"" << raw << "\"\n";
        err.flush();
        return 2;
    };
    while (std::getline(in, raw)) {
        ++number;
        std::string text = raw;
        if (auto hash = text.find('#'); hash != std::string::npos) {
            text.erase(hash);
        }
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string s; words >> s;) {
            w.push_back(s);
        }
        if (w.empty()) {
            continue;
        }
        const std::string& cmd = w[0];
        const auto number_at = [&](std::size_t i, double& v) { return i < w.size() && toNumber(w[i], v); };

        if (cmd == "frames" || cmd == "wait") {
            double v = 0;
            if (w.size() != 2 || !number_at(1, v) || v < 0) {
                return fail(cmd + " needs one number of at least 0");
            }
            // `wait` takes as many whole frames as fit in the time.
            const long frames = cmd == "frames" ? std::lround(std::floor(v))
                                                : static_cast<long>(std::floor(v / kFrameMs + 1e-9));
            for (long i = 0; i < frames; ++i) {
                platform.tick();
            }
        } else if (cmd == "touch") {
            double x = 0, y = 0;
            if (w.size() != 4 || !number_at(2, x) || !number_at(3, y)) {
                return fail("touch needs a phase and two coordinates");
            }
            TouchPhase phase;
            if (w[1] == "began") {
                phase = TouchPhase::Began;
            } else if (w[1] == "moved") {
                phase = TouchPhase::Moved;
            } else if (w[1] == "ended") {
                phase = TouchPhase::Ended;
            } else {
                return fail("touch phase must be began, moved or ended");
            }
            platform.touch(phase, static_cast<float>(x), static_cast<float>(y));
        } else if (cmd == "tap") {
            double x = 0, y = 0;
            if (w.size() != 3 || !number_at(1, x) || !number_at(2, y)) {
                return fail("tap needs two coordinates");
            }
            platform.touch(TouchPhase::Began, static_cast<float>(x), static_cast<float>(y));
            platform.touch(TouchPhase::Ended, static_cast<float>(x), static_cast<float>(y));
        } else if (cmd == "text") {
            // Everything after "text " is typed as it stands, spaces included.
            const auto at = raw.find("text");
            std::string typed = raw.substr(at + 4);
            if (!typed.empty() && typed[0] == ' ') {
                typed.erase(0, 1);
            }
            platform.typeText(typed);
        } else if (cmd == "key") {
            if (w.size() < 2 || w.size() > 3) {
                return fail("key needs a key name");
            }
            if (w[1] == "return" && w.size() == 2) {
                platform.keyReturn();
            } else if (w[1] == "backspace" && w.size() == 2) {
                platform.keyBackspace();
            } else if (w[1] == "space" || w[1] == "up" || w[1] == "p") {
                if (w.size() == 3 && w[2] != "down" && w[2] != "up") {
                    return fail("key state must be down or up");
                }
                if (w.size() == 2 || w[2] == "down") {
                    platform.key(w[1], true);
                }
                if (w.size() == 2 || w[2] == "up") {
                    platform.key(w[1], false);
                }
            } else {
                return fail("unknown key '" + w[1] + "'");
            }
        } else if (cmd == "await-http") {
            if (w.size() != 1) {
                return fail("await-http takes no argument");
            }
            // Real time: the answers come from a real peer. Bounded, so a dead peer cannot hang a script.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (platform.http().pending() > 0 && std::chrono::steady_clock::now() < deadline) {
                platform.events.drain();
                if (platform.http().pending() > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            platform.events.drain();
        } else if (cmd == "dump") {
            if (w.size() != 1) {
                return fail("dump takes no argument");
            }
            nlohmann::json d = dumpPlatform(platform, records);
            if (options.dumpGame) {
                options.dumpGame(d);
            }
            out << d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            out.flush();
        } else if (cmd == "screenshot") {
            double scale = options.screenshotScale;
            if (w.size() == 4 && w[2] == "--scale") {
                if (!number_at(3, scale)) {
                    return fail("--scale needs a number");
                }
            } else if (w.size() == 3) {
                if (!number_at(2, scale)) {
                    return fail("screenshot scale must be a number");
                }
            } else if (w.size() != 2) {
                return fail("screenshot needs a file path");
            }
            if (scale < 1 || scale > 8 || scale != std::floor(scale)) {
                return fail("screenshot scale must be a whole number from 1 to 8");
            }
            if (!writeScreenshot(platform, w[1], static_cast<int>(scale))) {
                return fail("could not write the screenshot");
            }
        } else if (cmd == "quit") {
            return 0;
        } else {
            return fail("unknown command '" + cmd + "'");
        }
    }
    return 0;
}

} // namespace tolvex::platform::headless
