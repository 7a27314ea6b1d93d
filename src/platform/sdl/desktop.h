#pragma once

#include "platform/engine/platform.h"
#include "platform/engine/services.h"

#include <memory>
#include <mutex>
#include <string>

namespace tolvex::platform::sdl {

class Media;
class MixerAudio;

/// What a window's backend hands back to the window beside the backend itself: the game's files
/// for its renderer, and the mixer it pauses while the window cannot be seen.
struct WindowMedia {
    std::shared_ptr<Media> media;
    MixerAudio* mixer = nullptr;
};

/// The backend of a window, on the desktop or in a page: pictures and texts measured through the
/// game's files, sounds through the mixer in real time, house advertisements. The window adds what
/// is its own: the HTTP client, the system and how pictures are prepared ahead.
Backend windowBackend(Platform& platform, WindowMedia& made);

/// The operating system as a desktop offers it: links open in the browser, typing goes through
/// SDL's text input, the device id is kept in the data folder.
class DesktopSystem : public System {
public:
    explicit DesktopSystem(Platform& platform) : platform_(platform) {}
    ~DesktopSystem() override;
    DesktopSystem(const DesktopSystem&) = delete;
    DesktopSystem& operator=(const DesktopSystem&) = delete;
    /// Opens the link on a thread of its own; an app store's link falls back to the store's web page.
    void openUrl(const std::string& url) override;
    std::string deviceId() override;
    // A desktop window has no status bar; full screen is the window's own choice.
    void hideStatusBar() override {}
    void setTextInputActive(bool active) override;

private:
    Platform& platform_;
    bool haveId_ = false;
    std::string id_;
    struct Alive {
        std::mutex mutex;
        bool yes = true;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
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
