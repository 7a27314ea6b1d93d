#include "platform/engine/net.h"

#include <emscripten.h>

namespace tolvex::platform {

namespace {

// A page cannot open a TCP connection, and must never wait on the game thread. The page keeps the
// answer of its latest bounded request to the score service (made at start, when the browser
// reports the network back, every half minute, and after each question), and a browser that says
// it is offline is.
EM_JS(int, pageReachable, (), { return Module.tolvexReachableNow() ? 1 : 0; });

} // namespace

bool probeTcp(const std::string&, int, std::chrono::milliseconds) {
    return pageReachable() != 0;
}

} // namespace tolvex::platform
