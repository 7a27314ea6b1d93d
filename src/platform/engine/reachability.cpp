#include "platform/engine/reachability.h"

#include "platform/engine/net.h"

namespace tolvex::platform {

bool Reachability::reachable(const std::string& host, int port) {
    const bool ok = probeTcp(host, port, timeout_);
    // The player hears it in plain words, once when the network goes and once when it is back; the
    // debug console keeps only the game's own diagnostics.
    if (ok == offline_) {
        offline_ = !ok;
        log_.tell(ok ? "the network is back"
                     : "no network connection: the game plays on offline, without advertisements");
    }
    return ok;
}

} // namespace tolvex::platform
