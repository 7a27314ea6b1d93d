#include "platform/web/web.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace tolvex::platform::web {

namespace {

// The store's own address opens the store application where the phone has one; a browser that
// cannot open it gets the store's web page for the same application in a new tab.
EM_JS(void, openLink, (const char* url), { Module.tolvexOpenLink(UTF8ToString(url)); });

// The page's text box takes the focus (inside the tap's handler, so the phone's keyboard comes up)
// or lets it go. `view` says where the field lies, so the page can keep it above the keyboard.
EM_JS(void, focusTextBox, (int active, const char* view),
      { Module.tolvexFocusTextBox(active != 0, active ? UTF8ToString(view) : ''); });

struct ContentBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

ContentBox contentBox(const DisplayObject& o) {
    ContentBox b;
    o.parentToContent(o.left(), o.top(), b.left, b.top);
    o.parentToContent(o.left() + o.width() * o.xScale, o.top() + o.height() * o.yScale, b.right, b.bottom);
    if (b.left > b.right) {
        std::swap(b.left, b.right);
    }
    if (b.top > b.bottom) {
        std::swap(b.top, b.bottom);
    }
    return b;
}

// The field's buttons: what takes taps below it and within its width (the play button under the
// player's details), so the player who types can also go on. The backdrop, wider, is not one.
void addButtonsBelow(const Group& group, const ContentBox& field, ContentBox& band) {
    for (const auto& child : group.children()) {
        if (!child->visible || child->alpha <= 0) {
            continue;
        }
        if (child->kind() == Kind::Group) {
            addButtonsBelow(static_cast<const Group&>(*child), field, band);
            continue;
        }
        if (!child->listensForTouches()) {
            continue;
        }
        const ContentBox b = contentBox(*child);
        if (b.top >= field.bottom && b.left >= field.left && b.right <= field.right) {
            band.left = std::min(band.left, b.left);
            band.right = std::max(band.right, b.right);
            band.bottom = std::max(band.bottom, b.bottom);
        }
    }
}

nlohmann::json boxJson(const ContentBox& b) {
    return {b.left, b.top, b.right - b.left, b.bottom - b.top};
}

// Where the focused field and its buttons lie, in content units, and the size of its text.
std::string focusedView(Platform& platform) {
    const FieldPtr field = platform.focused();
    if (!field) {
        return "{}";
    }
    const ContentBox box = contentBox(*field);
    ContentBox band = box;
    addButtonsBelow(platform.stage(), box, band);
    return nlohmann::json{{"field", boxJson(box)}, {"band", boxJson(band)}, {"fontSize", field->fontSize}}
        .dump();
}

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

PageSystem::PageSystem(Platform& platform, dump::Records& records)
    : DesktopSystem(platform), platform_(platform), records_(records) {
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
    const std::string view = active ? focusedView(platform_) : std::string();
    focusTextBox(active ? 1 : 0, view.c_str());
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
