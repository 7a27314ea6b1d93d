#include "platform/headless/driver.h"

#include "platform/number.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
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

} // namespace

nlohmann::json dumpPlatform(Platform& platform, const Records& records) {
    nlohmann::json d;
    d["frame"] = platform.clock.frame();
    d["ms"] = tidy(platform.clock.now().count());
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
    d["posts"] = records.posts;
    d["log"] = platform.log.lines();
    return d;
}

namespace {

// What a command's handler works on while a script runs.
struct Session {
    Platform& platform;
    Records& records;
    std::ostream& out;
    const DriverOptions& options;
    bool quit = false;
};

// What a handler reports: nothing when the command did its work, else why it could not.
using Outcome = std::optional<std::string>;

enum class ArgumentKind {
    Whole,   // a whole number in the row's range
    Decimal, // a number in the row's range
    Choice,  // one of the words in `choices`
    Word,    // any one word
    Rest,    // everything after the command and one space, as it stands
    Screen,  // a whole scale in the row's range (the content area times it), or a screen "WxH"
};

struct ArgumentRule {
    ArgumentKind kind;
    std::string_view name;   // as shown in a usage line; a choice shows its words
    double min = 0, max = 0; // numbers
    bool optional = false;   // only ever the last ones
};

} // namespace

struct DriverCommand {
    std::string_view name;
    std::vector<ArgumentRule> arguments;
    Outcome (*run)(Session&, const std::vector<Argument>&);
};

namespace {

// Bounds of a script's waits: an hour of game time, so a typing slip cannot run for days.
constexpr double kMaxWaitMs = 3'600'000;
constexpr double kMaxFrames = kMaxWaitMs / 1000 * kFramesPerSecond;
// Touches may fall on the letterbox around the content area, never absurdly far from it.
constexpr double kMaxCoordinate = 10'000;
constexpr double kMaxScreenshotScale = 8;

constexpr ArgumentRule coordinate(std::string_view name) {
    return {ArgumentKind::Decimal, name, -kMaxCoordinate, kMaxCoordinate};
}

void advance(Platform& platform, long frames) {
    for (long i = 0; i < frames; ++i) {
        platform.tick();
    }
}

Outcome frames(Session& s, const std::vector<Argument>& a) {
    advance(s.platform, static_cast<long>(a[0].number));
    return std::nullopt;
}

Outcome wait(Session& s, const std::vector<Argument>& a) {
    // As many whole frames as fit in the time.
    advance(s.platform, static_cast<long>(std::floor(Millis{a[0].number} / kFrameTime + 1e-9)));
    return std::nullopt;
}

Outcome touch(Session& s, const std::vector<Argument>& a) {
    const TouchPhase phase = a[0].text == "began"   ? TouchPhase::Began
                             : a[0].text == "moved" ? TouchPhase::Moved
                                                    : TouchPhase::Ended;
    s.platform.touch(phase, static_cast<float>(a[1].number), static_cast<float>(a[2].number));
    return std::nullopt;
}

Outcome tap(Session& s, const std::vector<Argument>& a) {
    const auto x = static_cast<float>(a[0].number), y = static_cast<float>(a[1].number);
    s.platform.touch(TouchPhase::Began, x, y);
    s.platform.touch(TouchPhase::Ended, x, y);
    return std::nullopt;
}

Outcome text(Session& s, const std::vector<Argument>& a) {
    s.platform.typeText(a[0].text);
    return std::nullopt;
}

Outcome key(Session& s, const std::vector<Argument>& a) {
    const std::string& name = a[0].text;
    const bool stated = a[1].given;
    if (name == "return" || name == "backspace") {
        if (stated) {
            return "key " + name + " is pressed and released at once: it takes no down or up";
        }
        name == "return" ? s.platform.keyReturn() : s.platform.keyBackspace();
        return std::nullopt;
    }
    if (!stated || a[1].text == "down") {
        s.platform.key(name, true);
    }
    if (!stated || a[1].text == "up") {
        s.platform.key(name, false);
    }
    return std::nullopt;
}

Outcome awaitHttp(Session& s, const std::vector<Argument>&) {
    // Real time: the answers come from a real peer. Bounded, so a dead peer cannot hang a script.
    Platform& p = s.platform;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.http().pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        p.events.drain();
        if (p.http().pending() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    p.events.drain();
    return std::nullopt;
}

Outcome dump(Session& s, const std::vector<Argument>&) {
    nlohmann::json d = dumpPlatform(s.platform, s.records);
    if (s.options.dumpGame) {
        s.options.dumpGame(d);
    }
    s.out << d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    s.out.flush();
    return std::nullopt;
}

Outcome screenshot(Session& s, const std::vector<Argument>& a) {
    // The device screen set at start-up, unless the line names a scale or a screen of its own.
    ScreenSize screen = s.options.screen.value_or(ScreenSize::ofScale(s.options.screenshotScale));
    if (a[1].given && a[1].number > 0) {
        screen = ScreenSize::ofScale(static_cast<int>(a[1].number));
    } else if (a[1].given) {
        parseScreenSize(a[1].text, screen);
    }
    if (!writeScreenshot(s.platform, a[0].text, screen)) {
        return "could not write the screenshot";
    }
    return std::nullopt;
}

template <auto DriverOptions::*Hook> Outcome recordedRun(Session& s, const std::vector<Argument>& a) {
    const auto& hook = s.options.*Hook;
    if (!hook) {
        return "this session keeps no recorded runs";
    }
    return hook(a[0].text);
}

Outcome quit(Session& s, const std::vector<Argument>&) {
    s.quit = true;
    return std::nullopt;
}

// Every command of a script, as docs/driver.md lists them.
const std::vector<DriverCommand>& commands() {
    static const std::vector<DriverCommand> table = {
        {"frames", {{ArgumentKind::Whole, "N", 0, kMaxFrames}}, frames},
        {"wait", {{ArgumentKind::Decimal, "MS", 0, kMaxWaitMs}}, wait},
        {"touch", {{ArgumentKind::Choice, "began|moved|ended"}, coordinate("X"), coordinate("Y")}, touch},
        {"tap", {coordinate("X"), coordinate("Y")}, tap},
        {"text", {{ArgumentKind::Rest, "STRING"}}, text},
        {"key",
         {{ArgumentKind::Choice, "return|backspace|space|up|p"},
          {ArgumentKind::Choice, "down|up", 0, 0, true}},
         key},
        {"await-http", {}, awaitHttp},
        {"dump", {}, dump},
        {"screenshot",
         {{ArgumentKind::Word, "PATH"}, {ArgumentKind::Screen, "K|WxH", 1, kMaxScreenshotScale, true}},
         screenshot},
        {"replay", {{ArgumentKind::Word, "FILE"}}, recordedRun<&DriverOptions::replay>},
        {"record", {{ArgumentKind::Word, "FILE"}}, recordedRun<&DriverOptions::record>},
        {"quit", {}, quit},
    };
    return table;
}

std::string usage(const DriverCommand& c) {
    std::string line(c.name);
    for (const ArgumentRule& r : c.arguments) {
        line += r.optional ? " [" + std::string(r.name) + "]" : " " + std::string(r.name);
    }
    return line;
}

bool isChoice(std::string_view word, std::string_view choices) {
    for (std::size_t at = 0; at <= choices.size();) {
        const std::size_t bar = std::min(choices.find('|', at), choices.size());
        if (choices.substr(at, bar - at) == word) {
            return true;
        }
        at = bar + 1;
    }
    return false;
}

// Reads one word by its rule into `into`; returns what is wrong with it, or nothing.
std::optional<std::string> readArgument(const ArgumentRule& rule, const std::string& word, Argument& into) {
    into.given = true;
    switch (rule.kind) {
    case ArgumentKind::Whole:
        if (const auto n = parseNumber<long long>(word, static_cast<long long>(rule.min),
                                                  static_cast<long long>(rule.max))) {
            into.number = static_cast<double>(*n);
            return std::nullopt;
        }
        return std::string(rule.name) + " must be " +
               numberRule(static_cast<long long>(rule.min), static_cast<long long>(rule.max)) + ", not '" +
               word + "'";
    case ArgumentKind::Decimal:
        if (const auto n = parseNumber(word, rule.min, rule.max)) {
            into.number = *n;
            return std::nullopt;
        }
        return std::string(rule.name) + " must be " + numberRule(rule.min, rule.max) + ", not '" + word + "'";
    case ArgumentKind::Choice:
        if (isChoice(word, rule.name)) {
            into.text = word;
            return std::nullopt;
        }
        return "'" + word + "' is not one of " + std::string(rule.name);
    case ArgumentKind::Word:
    case ArgumentKind::Rest:
        into.text = word;
        return std::nullopt;
    case ArgumentKind::Screen: {
        ScreenSize screen;
        const auto scale = parseNumber<int>(word, static_cast<int>(rule.min), static_cast<int>(rule.max));
        if (scale || parseScreenSize(word, screen)) {
            into.text = word;
            into.number = scale.value_or(0);
            return std::nullopt;
        }
        return std::string(rule.name) + " must be " +
               numberRule(static_cast<int>(rule.min), static_cast<int>(rule.max)) +
               " or a screen WxH in pixels, each side " + numberRule(1, kMaxScreenSide) + ", not '" + word +
               "'";
    }
    }
    return std::nullopt;
}

} // namespace

ScriptLine parseLine(std::string_view raw) {
    ScriptLine line;
    const std::string_view text = raw.substr(0, raw.find('#'));
    std::vector<std::string> words;
    {
        std::istringstream split{std::string(text)};
        for (std::string w; split >> w;) {
            words.push_back(std::move(w));
        }
    }
    if (words.empty()) {
        return line;
    }
    const auto& table = commands();
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const DriverCommand& c) { return c.name == words[0]; });
    if (row == table.end()) {
        line.error = "unknown command '" + words[0] + "'";
        return line;
    }
    const auto& rules = row->arguments;
    if (!rules.empty() && rules.back().kind == ArgumentKind::Rest) {
        // The text is typed as it stands, spaces (and anything after a '#') included.
        std::string rest(raw.substr(raw.find(row->name) + row->name.size()));
        if (!rest.empty() && rest[0] == ' ') {
            rest.erase(0, 1);
        }
        words.resize(1);
        words.push_back(std::move(rest));
    }
    const std::size_t given = words.size() - 1;
    const auto needed = static_cast<std::size_t>(
        std::count_if(rules.begin(), rules.end(), [](const ArgumentRule& r) { return !r.optional; }));
    if (given < needed || given > rules.size()) {
        line.error = "usage: " + usage(*row);
        return line;
    }
    line.arguments.resize(rules.size());
    for (std::size_t i = 0; i < given; ++i) {
        if (auto wrong = readArgument(rules[i], words[i + 1], line.arguments[i])) {
            line.error = *wrong + " (usage: " + usage(*row) + ")";
            line.arguments.clear();
            return line;
        }
    }
    line.command = &*row;
    return line;
}

namespace {

enum class LineRead { Line, End, TooLong };

// One line without its line feed, never more than the longest allowed: a file without line feeds
// (a device that never ends) must not fill the memory.
LineRead readScriptLine(std::istream& in, std::string& line) {
    line.clear();
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n') {
            return LineRead::Line;
        }
        if (line.size() == kMaxScriptLineBytes) {
            return LineRead::TooLong;
        }
        line.push_back(static_cast<char>(c));
    }
    // The last line may lack its line feed.
    return line.empty() ? LineRead::End : LineRead::Line;
}

// A line as an error message shows it: cut, and with control bytes escaped, so that what reaches
// the terminal is short and plain.
std::string shown(std::string_view raw) {
    constexpr std::size_t kShownBytes = 200;
    std::string out;
    for (const char ch : raw.substr(0, kShownBytes)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return raw.size() > kShownBytes ? out + "..." : out;
}

} // namespace

int runScript(Platform& platform, Records& records, std::istream& in, std::ostream& out, std::ostream& err,
              const DriverOptions& options) {
    Session session{platform, records, out, options};
    std::string raw;
    for (int number = 1; !session.quit; ++number) {
        const LineRead read = readScriptLine(in, raw);
        if (read == LineRead::TooLong) {
            err << "script line " << number << ": longer than " << kMaxScriptLineBytes
                << " bytes (each command is one line, ended by a line feed)\n";
            err.flush();
            return 2;
        }
        if (read == LineRead::End) {
            break;
        }
        const ScriptLine line = parseLine(raw);
        std::optional<std::string> wrong;
        if (!line.error.empty()) {
            wrong = line.error;
        } else if (line.command != nullptr) {
            wrong = line.command->run(session, line.arguments);
        }
        if (wrong) {
            err << "script line " << number << ": " << *wrong << " in \"" << shown(raw) << "\"\n";
            err.flush();
            return 2;
        }
    }
    // A read that failed (a folder given as the script) is not the script's end.
    if (in.bad()) {
        err << "script: cannot be read (is it a folder?)\n";
        err.flush();
        return 2;
    }
    return 0;
}

} // namespace tolvex::platform::headless
