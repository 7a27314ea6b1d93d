#pragma once

#include "platform/engine/platform.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What the headless driver's `dump` and the page's test hook both print of the platform.
namespace tolvex::platform::dump {

/// What the headless services saw, for the driver's dump.
struct Records {
    nlohmann::json ads =
        nlohmann::json::array();    // {"call":"init","provider":..,"appId":..} / {"call":"show","kind":..}
    std::vector<std::string> urls;  // links opened
    std::vector<std::string> http;  // request URLs sent (GET)
    std::vector<std::string> posts; // URLs of the requests that sent a body (POST)
};

/// The platform's part of a dump: frame, ms, scene, overlay, display, audio, ads, urls, http, posts, log.
nlohmann::json dumpPlatform(Platform& platform, const Records& records);

} // namespace tolvex::platform::dump
