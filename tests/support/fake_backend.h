#pragma once

#include "platform/engine/platform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::testing {

/// Services that need no file, font or device: every image is 10 x 10 unless sized in `sizes`,
/// a text is 6 units per byte wide and `size` high, audio only counts, links and ads are recorded.
struct FakeServices {
    std::map<std::string, std::pair<float, float>> sizes;
    std::vector<std::string> urls;
    std::vector<std::string> ads;
    std::vector<std::string> played;
    bool textInput = false;
};

platform::Backend makeFakeBackend(FakeServices& services);

/// A platform on the fake services, for engine tests.
std::unique_ptr<platform::Platform> makeFakePlatform(FakeServices& services, std::uint64_t seed = 1);

} // namespace tolvex::testing
