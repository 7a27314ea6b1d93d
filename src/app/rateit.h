#pragma once

#include <optional>
#include <string>

namespace tolvex::platform {
class System;
}

namespace tolvex::app {

/// The store rating link: the platform name and the two store links, each absent until set.
class RateIt {
public:
    void setPlatformName(const std::string& name) { platformName_ = name; }
    /// The Android store page of the application with this package identifier.
    void setAndroidURL(const std::string& id) { androidUrl_ = "market://details?id=" + id; }
    /// The iOS store's page of user reviews for the application with this numeric identifier.
    void setIOSURL(const std::string& host, const std::string& id) {
        iosUrl_ = "itms-apps://" + host + "/WebObjects/MZStore.woa" + "/wa/viewContentsUserReviews?" +
                  "type=Purple+Software&id=" + id;
    }
    /// Opens the link of the platform named; any other platform name does nothing.
    void openURL(platform::System& system) const;

private:
    std::optional<std::string> platformName_;
    std::optional<std::string> androidUrl_;
    std::optional<std::string> iosUrl_;
};

} // namespace tolvex::app
