#pragma once

#include "support/game_harness.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::testing {

/// A loopback score service that gives every request the answer set last.
class ServedAnswer {
public:
    explicit ServedAnswer(std::string body = R"({"scores":[],"pos":0})", int status = 200)
        : body_(std::move(body)), status_(status) {
        server_.start();
    }

    void set(std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        status_ = status;
    }

    /// From now on requests are read and never answered (a service that hangs).
    void neverAnswer() { server_.setNeverAnswer(true); }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::size_t requests() const { return server_.requests().size(); }

private:
    std::mutex mutex_;
    std::string body_;
    int status_;
    LoopbackHttpServer server_{[this](const std::string&) {
        std::lock_guard lock(mutex_);
        LoopbackHttpServer::Response r;
        r.status = status_;
        r.body = body_;
        return r;
    }};
};

/// A game whose score exchange goes to `baseUrl`.
inline HarnessOptions scoreServiceAt(std::string baseUrl, std::uint64_t seed = 1) {
    HarnessOptions o;
    o.seed = seed;
    o.config = [baseUrl = std::move(baseUrl)](app::Config& c) { c.scoreBaseUrl = baseUrl; };
    return o;
}

/// Lets the real HTTP answers in: frames go on until no request is pending (bounded, so a dead peer
/// cannot hang a test). Returns whether every answer was delivered.
inline bool awaitHttp(GameHarness& h) {
    for (int i = 0; i < 5000 && h.p().http().pending() > 0; ++i) {
        h.p().events.drain();
        h.frames(1);
        if (h.p().http().pending() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return h.p().http().pending() == 0;
}

/// A visible leaf of the display list, as the driver dumps it, with its edges worked out.
struct Leaf {
    nlohmann::json j;
    float left() const { return j["x"].get<float>() - j["w"].get<float>() / 2; }
    float top() const { return j["y"].get<float>() - j["h"].get<float>() / 2; }
    float right() const { return j["x"].get<float>() + j["w"].get<float>() / 2; }
    float bottom() const { return j["y"].get<float>() + j["h"].get<float>() / 2; }
    std::string text() const { return j.value("text", std::string()); }
    std::vector<int> color() const { return j.value("color", std::vector<int>()); }
};

/// Every visible leaf, back to front.
inline std::vector<Leaf> leaves(GameHarness& h) {
    std::vector<Leaf> out;
    const nlohmann::json dump = h.dump();
    for (const auto& o : dump["display"]) {
        out.push_back({o});
    }
    return out;
}

/// Every visible text label.
inline std::vector<Leaf> labels(GameHarness& h) {
    std::vector<Leaf> out;
    for (auto& l : leaves(h)) {
        if (l.j["kind"] == "text") {
            out.push_back(std::move(l));
        }
    }
    return out;
}

/// The visible leaf with this display name (the last one drawn when several have it).
inline std::optional<Leaf> named(GameHarness& h, const std::string& name) {
    std::optional<Leaf> hit;
    for (auto& l : leaves(h)) {
        if (l.j.value("name", std::string()) == name) {
            hit = std::move(l);
        }
    }
    return hit;
}

/// Taps the centre of the visible leaf with this display name.
inline void tapNamed(GameHarness& h, const std::string& name) {
    const auto l = named(h, name);
    ASSERT_TRUE(l) << "nothing visible is named " << name << " on " << h.scene();
    h.tap(l->j["x"].get<float>(), l->j["y"].get<float>());
}

} // namespace tolvex::testing
