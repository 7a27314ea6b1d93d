#pragma once

#include <string>

namespace tolvex::app {

/// The settings of the build, in one place. The score service address and the reachability host
/// can be overridden at launch (flags or environment, see main.cpp); the others are fixed per build.
struct Config {
    /// Base address of the score service (plain HTTP); the page path is added to it.
    std::string scoreBaseUrl = "http://127.0.0.1:8080";
    /// The well-known public web host of the reachability test, on port 80.
    std::string reachabilityHost = "www.example.com";
    int reachabilityPort = 80;
    /// The advertisement provider's application identifier: never shown or logged.
    std::string adAppId = "5f2b9c1e7a3d4e6f8a0b1c2d";
    /// The application's store package identifier, for the rating link.
    std::string storePackageId = "com.tolvex.runner";
    /// The application's numeric store identifier and the iOS store's host, for the iOS link.
    std::string iosAppId = "1234567890";
    std::string iosStoreHost = "itunes.apple.com";
    /// The platform name sent to the score service and passed to the rating link.
    std::string platformName = "Android";
};

} // namespace tolvex::app
