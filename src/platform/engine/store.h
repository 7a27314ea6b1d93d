#pragma once

#include "platform/engine/store_files.h"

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
/// (`<data dir>/<name>.json`), with a copy of the last good one beside it (`<name>.json.bak`).
/// Values are whole numbers, texts and lists. Reads and writes change memory only; `save` makes
/// the content durable, atomically.
///
/// The file carries a check of its content under the key "~crc32", so that damage which still
/// reads as JSON (a changed byte in a key name or a number) is noticed. A file without the check,
/// as older versions wrote it, loads as it is, unless it shows it once had one: a key a byte or two
/// away from the check's name, or a copy beside it that has its check.
///
/// One process at a time keeps the folder (a lock on it, let go when the store goes): a second
/// copy of the game shows the progress as it was when it started, keeps its own changes in memory
/// and saves nothing, until the first has closed and a load finds the folder free.
class KeyValueStore {
public:
    /// The largest store file read at all, and so the largest written; the game's own is a few
    /// hundred bytes.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
    /// How many damaged files (`<name>.json.bad-<n>`) are kept for a look later; older ones go.
    static constexpr int kKeptDamaged = 5;
    /// The reserved key that holds the check of the file's content.
    static constexpr const char* kCheckKey = "~crc32";

    /// `files` is the file layer to use; the real file system when none is given.
    KeyValueStore(std::filesystem::path dataDir, std::string name, Log& log, StoreFiles* files = nullptr);

    /// Re-reads the file.
    /// - Missing: reads as empty (unless a good copy is there: a recovery was interrupted).
    /// - Cannot be read now (permission, too many open files, an I/O error, not a regular file):
    ///   logged; the values in memory stay (at the first load: the last good copy's, when it reads),
    ///   and no save replaces the file until it has been read again.
    /// - Kept by another process: as when it cannot be read, at the first load the file's values
    ///   (or its copy's) are shown; nothing on disk is touched.
    /// - Damaged (not JSON, not an object, too large or deep, a failed check): moved aside to
    ///   `<name>.json.bad-<n>` and logged, and the last good copy is used (and written back) when
    ///   there is one; empty otherwise.
    /// Values set since the last successful save, which could not be saved, are kept (and saved
    /// now) when the file still holds what was last saved.
    void load();

    /// Writes a temporary file, flushes it to disk, renames it over the old file and flushes the
    /// folder: after a crash at any moment the file holds either the old or the new content. Then
    /// the copy is replaced the same way. Returns false (and logs) when the store was not saved;
    /// content that would not read back (larger than `kMaxFileBytes`, nested too deep) is never
    /// written.
    bool save();
    /// While held (a recorded run being watched), `save` leaves the disk alone and reports success;
    /// letting go brings back the content as it was when the hold began.
    void holdSaves(bool held);
    bool savesHeld() const { return savesHeld_; }

    bool has(const std::string& key) const;
    /// The value if it is stored and is a whole number (`250`, and also `250.0` or `2.5e2`); a
    /// value of another type, or beyond 64 bits, reads as absent (and is logged once per load).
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
    /// False while the file could not be read: saves are refused so it is not replaced blindly.
    bool readable() const { return readable_; }
    /// True while another process (another copy of the game) keeps the folder: saves are refused.
    bool keptByAnotherCopy() const { return anotherCopy_; }

    /// Test seam: called after the temporary file is written and flushed, before the rename.
    /// Returning false aborts the save there, as a crash at that moment would.
    void setBeforeRenameHook(std::function<bool()> hook) { beforeRename_ = std::move(hook); }

    /// The file text for `content`, with its check: what `save` writes.
    static std::string encode(const nlohmann::json& content);
    /// The content of a file text, or why it is damaged.
    struct Decoded {
        std::optional<nlohmann::json> content;
        std::string problem;
        /// Whether the text carried its check (a file written by a game that writes one).
        bool checked = false;
    };
    static Decoded decode(std::string_view text);

private:
    // The folder's lock while this store has it; a copy of the store has it once more.
    class FolderHold {
    public:
        FolderHold() = default;
        FolderHold(const FolderHold& other);
        FolderHold& operator=(const FolderHold&) = delete;
        ~FolderHold();
        bool held() const { return files_ != nullptr; }
        /// Keeps a lock just taken, to let it go with the store.
        void keep(StoreFiles& files, const std::filesystem::path& dir);

    private:
        StoreFiles* files_ = nullptr;
        std::filesystem::path dir_;
    };

    bool takeFolder();
    void showLastGood(const FileRead& file);
    bool copyIsChecked();
    void adopt(nlohmann::json doc, bool rewrite);
    void fallBackToCopy(const std::string& why);
    void moveAside(const std::filesystem::path& file, const std::string& reason);
    void removeStaleTemporaries();
    void ignored(const std::string& key, const nlohmann::json& value, const char* wanted) const;

    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::filesystem::path copyPath_;
    Log& log_;
    StoreFiles& files_;
    nlohmann::json content_ = nlohmann::json::object();
    nlohmann::json saved_ = nlohmann::json::object();
    // Whether `saved_` is known to be what the file holds (not after a failed first read).
    bool savedKnown_ = false;
    bool readable_ = true;
    bool anotherCopy_ = false;
    FolderHold folder_;
    // Whether the folder was taken since the last look for temporaries left by a save cut short.
    bool sweepDue_ = false;
    // Whether the folder was missing when this game looked, and nobody else has taken it since.
    bool folderMadeSince_ = false;
    std::function<bool()> beforeRename_;
    bool savesHeld_ = false;
    nlohmann::json beforeHold_;
    // Keys whose wrong type was logged since the last load, so a value read every frame logs once.
    mutable std::set<std::string> loggedKeys_;
};

} // namespace tolvex::platform
