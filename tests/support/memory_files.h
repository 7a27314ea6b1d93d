#pragma once

#include "platform/engine/store_files.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::testing {

// A data folder in memory whose reads can be made to fail, as a disk or the system can.
class MemoryFiles final : public platform::StoreFiles {
public:
    std::map<std::string, std::string> files;        // by file name; one folder is enough here
    std::map<std::string, std::string> failingReads; // file name -> the error its reads give
    bool lockTaken = false;                          // another process holds the folder
    int locksHeld = 0;
    std::optional<std::filesystem::path> missingFolder; // a folder not made yet (the first save makes it)
    int listings = 0;                                   // how often the folder was listed

    platform::FileRead read(const std::filesystem::path& path, std::size_t maxBytes) override {
        const std::string name = path.filename().string();
        if (const auto fault = failingReads.find(name); fault != failingReads.end()) {
            return {platform::FileRead::Status::Failed, "", fault->second};
        }
        const auto it = files.find(name);
        if (it == files.end()) {
            return {platform::FileRead::Status::Missing, "", "No such file or directory"};
        }
        return {platform::FileRead::Status::Read, it->second.substr(0, maxBytes + 1), ""};
    }
    std::optional<std::string> writeSynced(const std::filesystem::path& path,
                                           std::string_view bytes) override {
        files[path.filename().string()] = std::string(bytes);
        return std::nullopt;
    }
    std::optional<std::string> rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to) override {
        const auto it = files.find(from.filename().string());
        if (it == files.end()) {
            return "no " + from.string();
        }
        std::string bytes = std::move(it->second);
        files.erase(it);
        files[to.filename().string()] = std::move(bytes);
        return std::nullopt;
    }
    std::optional<std::string> syncFolder(const std::filesystem::path&) override { return std::nullopt; }
    std::optional<std::string> makeFolder(const std::filesystem::path& dir) override {
        if (missingFolder == dir) {
            missingFolder.reset();
        }
        return std::nullopt;
    }
    bool exists(const std::filesystem::path& path) override {
        if (missingFolder == path) {
            return false;
        }
        return files.count(path.filename().string()) != 0;
    }
    void remove(const std::filesystem::path& path) override { files.erase(path.filename().string()); }
    std::vector<std::string> list(const std::filesystem::path&) override {
        ++listings;
        std::vector<std::string> names;
        for (const auto& entry : files) {
            names.push_back(entry.first);
        }
        return names;
    }
    Lock lockFolder(const std::filesystem::path& dir, std::string& error) override {
        if (missingFolder == dir) {
            return Lock::Unavailable;
        }
        if (lockTaken) {
            error = "Resource temporarily unavailable";
            return Lock::Taken;
        }
        ++locksHeld;
        return Lock::Held;
    }
    void unlockFolder(const std::filesystem::path&) override { --locksHeld; }
};

} // namespace tolvex::testing
