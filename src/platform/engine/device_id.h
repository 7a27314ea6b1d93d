#pragma once

#include "platform/engine/store_files.h"

#include <filesystem>
#include <string>

namespace tolvex::platform {

class Log;

/// The device identifier: a random identifier made on first launch and kept in the data folder
/// (`device-id`: the identifier on its first line, its check on the second), with a copy beside it
/// (`device-id.bak`), so the same install always reports the same one. Not a hardware id.
/// The player's row on the world board hangs on it, so: a file that fails its check, is cut short
/// or holds no identifier (over 128 bytes, bytes other than printable ASCII) comes back from its
/// copy; a file without a check (as earlier versions wrote it) is kept unless a checked copy says
/// otherwise, and is then written with its check; a file that cannot be read now is left alone and
/// this session uses its copy, or a temporary identifier that is not written. Only where nothing can
/// bring it back is a new one made, the damaged file kept as `device-id.bad`. Returns "" when there
/// is no source of randomness.
std::string loadOrCreateDeviceId(const std::filesystem::path& dataDir, Log& log, StoreFiles* files = nullptr);

} // namespace tolvex::platform
