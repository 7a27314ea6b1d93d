#include "platform/dump/dump.h"

#include <cmath>

namespace tolvex::platform::dump {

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

} // namespace tolvex::platform::dump
