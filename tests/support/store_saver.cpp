// Saves the preferences store as fast as it can, forever, and says each finished save on standard
// output: the process the kill loop kills. Usage: tolvex-store-saver DATA_DIR
#include "platform/log.h"
#include "platform/store.h"
#include "support/store_kill.h"

#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    tolvex::platform::Log log;
    tolvex::platform::KeyValueStore store(argv[1], "preferences", log);
    store.load();
    std::int64_t n = store.getInt("totalcoins").value_or(0);
    for (;;) {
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
}
