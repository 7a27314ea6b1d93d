// Saves the preferences store as fast as it can, forever, and says each finished save on standard
// output: the process the kill loop kills. Usage: tolvex-store-saver DATA_DIR [SAVES]; with SAVES
// it stops after that many, and exits 1 at the first save refused (the folder kept by another).
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "support/store_kill.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        return 2;
    }
    const long saves = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
    tolvex::platform::Log log;
    tolvex::platform::KeyValueStore store(argv[1], "preferences", log);
    store.load();
    std::int64_t n = store.getInt("totalcoins").value_or(0);
    for (long done = 0; saves < 0 || done < saves; ++done) {
        ++n;
        const nlohmann::json content = tolvex::testing::saveContent(n);
        for (const auto& [key, value] : content.items()) {
            store.setList(key, value);
        }
        if (!store.save()) {
            return 1;
        }
        // Written straight to the pipe: an acknowledgement is out the moment the save returned.
        const std::string ack = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) {
            return 1;
        }
    }
    return 0;
}
