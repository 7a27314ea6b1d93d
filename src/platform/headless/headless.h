#pragma once

#include "platform/platform.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform::headless {

/// What the headless services saw, for the driver's dump.
struct Records {
    nlohmann::json ads =
        nlohmann::json::array();    // {"call":"init","provider":..,"appId":..} / {"call":"show","kind":..}
    std::vector<std::string> urls;  // links opened
    std::vector<std::string> http;  // request URLs sent (GET)
    std::vector<std::string> posts; // URLs of the requests that sent a body (POST)
};

/// The headless services: image sizes from the files, text metrics from the system font, audio
/// decoded for its timing but never heard, advertisements and links recorded, real HTTP.
Backend makeBackend(Platform& platform, Records& records);

/// A device screen in pixels.
struct ScreenSize {
    int w = 0, h = 0;
    bool operator==(const ScreenSize&) const = default;
    /// The content area at a whole scale, which is what a 3:2 screen shows with no margins.
    static ScreenSize ofScale(int scale) {
        return {static_cast<int>(kContentWidth) * scale, static_cast<int>(kContentHeight) * scale};
    }
};
inline constexpr int kMaxScreenSide = 8192;

/// Reads "WxH" (each side 1 to kMaxScreenSide); false for anything else.
bool parseScreenSize(std::string_view text, ScreenSize& out);

/// Draws the present frame as the player would see it on a screen of `screen` pixels: the content
/// area letterboxed in the middle, the margins showing whatever lies there. Needs no video device.
/// Returns false (and logs) on failure.
bool writeScreenshot(Platform& platform, const std::filesystem::path& png, ScreenSize screen);
/// The same on a 3:2 screen of (480*scale) x (320*scale).
bool writeScreenshot(Platform& platform, const std::filesystem::path& png, int scale);

} // namespace tolvex::platform::headless
