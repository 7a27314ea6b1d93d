#pragma once

#include "platform/store_files.h"

#include <filesystem>
#include <string>

namespace tolvex::platform {

class Log;

/// The device identifier: a random identifier made on first launch and kept in the data folder
/// (`device-id`), so the same install always reports the same one. Not a hardware id.
/// Only an absent (or empty) file gets a new identifier. A file that cannot be read now, or does
/// not hold an identifier (over 128 bytes, or bytes other than printable ASCII), is logged and
/// left alone: the player's row on the world board hangs on it. This session then uses a
/// temporary identifier that is not written. Returns "" when there is no source of randomness.
std::string loadOrCreateDeviceId(const std::filesystem::path& dataDir, Log& log, StoreFiles* files = nullptr);

} // namespace tolvex::platform
