#pragma once

#include <optional>
#include <string>

namespace tolvex::platform {
class System;
}

namespace tolvex::app {

/// The store rating link: the platform name and the Android store link, each absent until set. The
/// game is built for Android only, so no other store's link is kept.
class RateIt {
public:
    void setPlatformName(const std::string& name) { platformName_ = name; }
    /// The Android store page of the application with this package identifier.
    void setAndroidURL(const std::string& id) { androidUrl_ = "market://details?id=" + id; }
    /// Opens the Android link on "Android"; any other platform name does nothing.
    void openURL(platform::System& system) const;

private:
    std::optional<std::string> platformName_;
    std::optional<std::string> androidUrl_;
};

} // namespace tolvex::app
