#pragma once

#include <filesystem>

namespace tolvex::testing {

/// A fresh, empty folder under the system's temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tolvex::testing

// The score service's tests name it from their own namespace.
namespace tolvex::scores::testing {
using tolvex::testing::TempDir;
} // namespace tolvex::scores::testing
