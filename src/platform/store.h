#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tolvex::platform {

class Log;

/// A named key-value store kept as one human-readable JSON object in the data folder
/// (`<data dir>/<name>.json`). Values are whole numbers, texts and lists. Reads and writes
/// change memory only; `save` makes the content durable, atomically.
class KeyValueStore {
public:
    KeyValueStore(std::filesystem::path dataDir, std::string name, Log& log);

    /// Re-reads the file. A missing file reads as empty. A file that cannot be read or parsed
    /// (or is not a JSON object) reads as empty, is moved aside to `<name>.json.bad-<n>` and logged,
    /// so a later save never overwrites it.
    void load();

    /// Writes a temporary file, flushes it to disk, renames it over the old file and flushes the
    /// folder: after a crash at any moment the file holds either the old or the new content.
    /// Returns false (and logs) when the save failed.
    bool save();

    bool has(const std::string& key) const;
    /// The value if it is stored and is a whole number; a value of another type reads as absent
    /// (and is logged once per load).
    std::optional<std::int64_t> getInt(const std::string& key) const;
    /// The value if it is stored and is a text; another type reads as absent (and is logged).
    std::optional<std::string> getString(const std::string& key) const;
    void setInt(const std::string& key, std::int64_t value);
    void setString(const std::string& key, const std::string& value);
    void setList(const std::string& key, const nlohmann::json& list);

    /// The content in memory.
    const nlohmann::json& content() const { return content_; }
    /// The content as it was last loaded from or saved to disk.
    const nlohmann::json& saved() const { return saved_; }
    const std::filesystem::path& path() const { return path_; }

    /// Test seam: called after the temporary file is written and flushed, before the rename.
    /// Returning false aborts the save there, as a crash at that moment would.
    void setBeforeRenameHook(std::function<bool()> hook) { beforeRename_ = std::move(hook); }

private:
    void moveAside(const std::string& reason);
    void ignored(const std::string& key, const nlohmann::json& value, const char* wanted) const;

    std::filesystem::path dir_;
    std::filesystem::path path_;
    Log& log_;
    nlohmann::json content_ = nlohmann::json::object();
    nlohmann::json saved_ = nlohmann::json::object();
    std::function<bool()> beforeRename_;
    // Keys whose wrong type was logged since the last load, so a value read every frame logs once.
    mutable std::set<std::string> loggedKeys_;
};

} // namespace tolvex::platform
