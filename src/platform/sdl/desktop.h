#pragma once

#include "platform/platform.h"
#include "platform/services.h"

#include <string>

namespace tolvex::platform::sdl {

/// The operating system as a desktop offers it: links open in the browser, typing goes through
/// SDL's text input, the device id is kept in the data folder.
class DesktopSystem : public System {
public:
    explicit DesktopSystem(Platform& platform) : platform_(platform) {}
    void openUrl(const std::string& url) override;
    std::string deviceId() override;
    // A desktop window has no status bar; full screen is the window's own choice.
    void hideStatusBar() override {}
    void setTextInputActive(bool active) override;

private:
    Platform& platform_;
    bool haveId_ = false;
    std::string id_;
};

/// Interstitials without an advertising network: a full-screen house advertisement on the
/// platform's top layer, closed by a tap.
class HouseAds : public Ads {
public:
    explicit HouseAds(Platform& platform) : platform_(platform) {}
    void init(const std::string& provider, const std::string& appId) override;
    void show(const std::string& kind) override;
    /// True while the advertisement is on screen.
    bool showing() const;

private:
    Platform& platform_;
    std::string provider_;
    std::string appId_; // kept for a real network; never logged or shown
    std::weak_ptr<Group> shown_;
};

} // namespace tolvex::platform::sdl
