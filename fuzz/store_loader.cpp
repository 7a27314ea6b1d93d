// The preferences loader on any bytes a damaged or hostile file can hold: it never crashes, and
// whatever it accepts is written back and read again to the same values.
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "support/memory_files.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tolvex::platform::KeyValueStore;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const KeyValueStore::Decoded decoded = KeyValueStore::decode(bytes);
    if (decoded.content &&
        KeyValueStore::decode(KeyValueStore::encode(*decoded.content)).content != decoded.content) {
        std::abort();
    }

    // The whole load as the game does it, with this as the store and a good copy beside it.
    tolvex::testing::MemoryFiles files;
    files.files["preferences.json"] = bytes;
    files.files["preferences.json.bak"] = KeyValueStore::encode({{"totalcoins", 7}});
    tolvex::platform::Log log;
    KeyValueStore store("/data", "preferences", log, &files);
    store.load();
    for (const char* key : {"totalcoins", "magnetvalue", "giftValue", "shieldValue"}) {
        (void)store.getInt(key);
    }
    (void)store.getString("username");
    if (!decoded.content && store.getInt("totalcoins") != 7) {
        std::abort(); // a damaged store must give way to its copy
    }
    store.setInt("totalcoins", 1);
    // Only content too large to read back is refused (a file near the limit can grow when written).
    if (!store.save() && KeyValueStore::encode(store.content()).size() <= KeyValueStore::kMaxFileBytes) {
        std::abort();
    }
    return 0;
}
