#pragma once

#include "platform/platform.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvex::platform::headless {

/// What the headless services saw, for the driver's dump.
struct Records {
    nlohmann::json ads =
        nlohmann::json::array();   // {"call":"init","provider":..,"appId":..} / {"call":"show","kind":..}
    std::vector<std::string> urls; // links opened
    std::vector<std::string> http; // request URLs sent
};

/// The headless services: image sizes from the files, text metrics from the system font, audio
/// decoded for its timing but never heard, advertisements and links recorded, real HTTP.
Backend makeBackend(Platform& platform, Records& records);

/// Draws the present frame as the player would see it into a PNG of (480*scale) x (320*scale).
/// Needs no video device. Returns false (and logs) on failure.
bool writeScreenshot(Platform& platform, const std::filesystem::path& png, int scale);

} // namespace tolvex::platform::headless
