#include "support/fake_backend.h"

namespace tolvex::testing {

namespace {

class FakeSizer : public platform::ImageSizer {
public:
    explicit FakeSizer(FakeServices& s) : s_(s) {}
    bool naturalSize(const std::string& asset, float& w, float& h) override {
        auto it = s_.sizes.find(asset);
        w = it != s_.sizes.end() ? it->second.first : 10;
        h = it != s_.sizes.end() ? it->second.second : 10;
        return true;
    }

private:
    FakeServices& s_;
};

class FakeMeasurer : public platform::TextMeasurer {
public:
    void measure(const std::string& text, float size, bool, float& w, float& h) override {
        w = 6.0f * static_cast<float>(text.size());
        h = size;
    }
};

class FakeAudio : public platform::Audio {
public:
    explicit FakeAudio(FakeServices& s) : s_(s) {}
    platform::SoundId load(const std::string& asset) override {
        assets_.push_back(asset);
        return static_cast<platform::SoundId>(assets_.size());
    }
    int play(platform::SoundId sound, int loops) override {
        if (sound <= 0 || sound > static_cast<int>(assets_.size())) {
            return 0;
        }
        s_.played.push_back(assets_[sound - 1]);
        for (int ch = 1; ch <= kChannels; ++ch) {
            if (!busy_.count(ch)) {
                busy_[ch] = {ch, assets_[sound - 1], loops};
                return ch;
            }
        }
        return 0;
    }
    void stop(int channel) override {
        if (channel == 0) {
            busy_.clear();
        } else {
            busy_.erase(channel);
        }
    }
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }
    std::vector<Playing> playing() const override {
        std::vector<Playing> out;
        for (const auto& kv : busy_) {
            out.push_back(kv.second);
        }
        return out;
    }
    void update(platform::Millis) override {}

private:
    FakeServices& s_;
    std::vector<std::string> assets_;
    std::map<int, Playing> busy_;
    float volume_ = 1;
};

class FakeHttp : public platform::Http {
public:
    void get(const std::string&, std::function<void(const platform::HttpResult&)>) override {}
    void send(platform::HttpRequest, std::function<void(const platform::HttpResult&)>) override {}
    std::size_t pending() const override { return 0; }
};

class FakeAds : public platform::Ads {
public:
    explicit FakeAds(FakeServices& s) : s_(s) {}
    void init(const std::string& provider, const std::string&) override {
        s_.ads.push_back("init " + provider);
    }
    void show(const std::string& kind) override { s_.ads.push_back("show " + kind); }

private:
    FakeServices& s_;
};

class FakeSystem : public platform::System {
public:
    explicit FakeSystem(FakeServices& s) : s_(s) {}
    void openUrl(const std::string& url) override { s_.urls.push_back(url); }
    std::string deviceId() override { return "fake-device"; }
    void hideStatusBar() override {}
    void setTextInputActive(bool active) override { s_.textInput = active; }

private:
    FakeServices& s_;
};

} // namespace

platform::Backend makeFakeBackend(FakeServices& s) {
    platform::Backend b;
    b.images = std::make_unique<FakeSizer>(s);
    b.text = std::make_unique<FakeMeasurer>();
    b.audio = std::make_unique<FakeAudio>(s);
    b.http = std::make_unique<FakeHttp>();
    b.ads = std::make_unique<FakeAds>(s);
    b.system = std::make_unique<FakeSystem>(s);
    return b;
}

std::unique_ptr<platform::Platform> makeFakePlatform(FakeServices& services, std::uint64_t seed) {
    platform::PlatformSettings settings;
    settings.dataDir = "/nonexistent";
    settings.resourceDir = "/nonexistent";
    settings.seed = seed;
    return std::make_unique<platform::Platform>(
        settings, [&](platform::Platform&) { return makeFakeBackend(services); });
}

} // namespace tolvex::testing
