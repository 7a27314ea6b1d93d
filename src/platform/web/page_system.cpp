#include "platform/web/web.h"

#include <emscripten.h>

namespace tolvex::platform::web {

namespace {

// The store's own address opens the store application where the phone has one; a browser that
// cannot open it gets the store's web page for the same application in a new tab.
EM_JS(void, openLink, (const char* url), { Module.tolvexOpenLink(UTF8ToString(url)); });

// The page's text box takes the focus (inside the tap's handler, so the phone's keyboard comes up)
// or lets it go.
EM_JS(void, focusTextBox, (int active), { Module.tolvexFocusTextBox(active != 0); });

EM_JS(void, pageViewport, (int* w, int* h), {
    HEAP32[w >> 2] = Math.max(1, Math.round(window.innerWidth));
    HEAP32[h >> 2] = Math.max(1, Math.round(window.innerHeight));
});

EM_JS(void, pageFrameDrawn, (double frame, int first), { Module.tolvexFrameDrawn(frame, first != 0); });

// The browser refused to keep the saves (site data blocked, no room): the game plays on with them
// in memory, and the menu says so.
constexpr const char* kStorageRefusedNotice = "Progress cannot be kept in this browser";
EM_JS(int, pageStorageRefused, (), { return Module.tolvexStorageRefused ? 1 : 0; });
Platform* noticePlatform = nullptr;

} // namespace

PageSystem::PageSystem(Platform& platform, headless::Records& records)
    : DesktopSystem(platform), records_(records) {
    noticePlatform = &platform;
    // Known before the game starts when the saves could not even be opened.
    if (pageStorageRefused() != 0) {
        platform.storageNotice = kStorageRefusedNotice;
    }
}

void viewportSize(int& w, int& h) {
    pageViewport(&w, &h);
}

void frameDrawn(std::uint64_t frame, bool first) {
    pageFrameDrawn(static_cast<double>(frame), first ? 1 : 0);
}

void PageSystem::openUrl(const std::string& url) {
    records_.urls.push_back(url);
    openLink(url.c_str());
}

void PageSystem::setTextInputActive(bool active) {
    focusTextBox(active ? 1 : 0);
}

} // namespace tolvex::platform::web

extern "C" {

/// The page's script: the browser refused a save later on; the menu says so from its next showing.
EMSCRIPTEN_KEEPALIVE void tolvex_storage_refused() {
    using namespace tolvex::platform::web;
    if (noticePlatform != nullptr) {
        noticePlatform->storageNotice = kStorageRefusedNotice;
    }
}
}
