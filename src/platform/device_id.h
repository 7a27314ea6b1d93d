#pragma once

#include <filesystem>
#include <string>

namespace tolvex::platform {

class Log;

/// The device identifier: a random identifier made on first launch and kept in the data folder
/// (`device-id`), so the same install always reports the same one. Not a hardware id.
/// Returns "" if it can neither be read nor created.
std::string loadOrCreateDeviceId(const std::filesystem::path& dataDir, Log& log);

} // namespace tolvex::platform
