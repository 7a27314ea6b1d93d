#pragma once

#include "platform/dump/dump.h"
#include "platform/engine/event_queue.h"
#include "platform/engine/net.h"
#include "platform/engine/platform.h"
#include "platform/engine/services.h"
#include "platform/sdl/desktop.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tolvex::platform::web {

/// The browser's viewport in CSS pixels.
void viewportSize(int& w, int& h);

/// Tells the page a frame was drawn; the first one resolves the test hook's `ready`.
void frameDrawn(std::uint64_t frame, bool first);

/// HTTP GET through the browser's fetch, completing on the game thread at the next frame. Every
/// URL asked for is listed in `records.http`, as the headless driver lists them.
std::unique_ptr<Http> makeFetchHttp(EventQueue& queue, dump::Records& records,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// The operating system as a browser tab offers it: links open in the tab's browser (the store's
/// web page where the store's own address cannot be opened), the phone's keyboard comes up through
/// the page's text box; the device id is kept in the data folder as on the desktop, which on the web
/// lives in the page's persistent storage.
class PageSystem : public sdl::DesktopSystem {
public:
    /// Takes the page's word that the browser keeps no saves, for the menu's line.
    PageSystem(Platform& platform, dump::Records& records);
    void openUrl(const std::string& url) override;
    void setTextInputActive(bool active) override;

private:
    Platform& platform_;
    dump::Records& records_;
};

} // namespace tolvex::platform::web
