#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform {

/// What reading one file gave.
struct FileRead {
    enum class Status {
        Read,    ///< `bytes` holds the file (at most the limit asked for plus one byte)
        Missing, ///< there is no such file (nor folder)
        Failed,  ///< it is there but could not be read now; `error` says why
    };
    Status status = Status::Missing;
    std::string bytes;
    std::string error;
};

/// The few file operations the store and the device id need, so that tests can make the disk or
/// the system fail the way they do in the field. A failed call returns why; nothing when done.
class StoreFiles {
public:
    virtual ~StoreFiles() = default;

    /// Reads at most `maxBytes + 1` bytes, so a caller can tell a file that is too large. Anything
    /// but a regular file (a pipe, a device, a folder) fails at once, without waiting on it.
    virtual FileRead read(const std::filesystem::path& path, std::size_t maxBytes) = 0;
    /// Creates or truncates `path`, writes `bytes` and flushes them to the disk.
    virtual std::optional<std::string> writeSynced(const std::filesystem::path& path,
                                                   std::string_view bytes) = 0;
    virtual std::optional<std::string> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) = 0;
    /// Flushes the folder itself, so that renames in it are on the disk.
    virtual std::optional<std::string> syncFolder(const std::filesystem::path& dir) = 0;
    virtual std::optional<std::string> makeFolder(const std::filesystem::path& dir) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual void remove(const std::filesystem::path& path) = 0;
    /// The names in `dir`; none when it cannot be listed.
    virtual std::vector<std::string> list(const std::filesystem::path& dir) = 0;

    /// What asking for the data folder for this process alone gave.
    enum class Lock {
        Held,        ///< this process has it (asking again in the same process gives it again)
        Taken,       ///< another process has it
        Unavailable, ///< the folder is not there yet, or cannot be locked at all; `error` says why
    };
    /// Takes the folder `dir` for this process until `unlockFolder` is called as often.
    virtual Lock lockFolder(const std::filesystem::path& dir, std::string& error) = 0;
    virtual void unlockFolder(const std::filesystem::path& dir) = 0;
};

/// The CRC-32 of `bytes` (as in zip and PNG: it catches every change of one byte, and most of
/// anything else) as eight hexadecimal digits: the check the store and the device id write.
std::string crc32Hex(std::string_view bytes);

/// The real file system.
StoreFiles& systemFiles();

/// The name a write of `target` goes to first: `<target>.<process id>.tmp`, so that two processes
/// writing the same file never share one.
std::filesystem::path temporaryFor(const std::filesystem::path& target);
/// Whether `name` is that of a temporary file for the file named `targetName`, of any process.
bool isTemporaryFor(const std::string& name, const std::string& targetName);

/// Writes `temporaryFor(target)`, flushed to the disk, and renames it over `target`, so that after a crash
/// at any moment the file holds either the old or the new content; a failure leaves `target` as it
/// was. `beforeRename` runs between the two steps; returning false stops there, as a crash would.
/// The caller flushes the folder to make the rename durable.
std::optional<std::string> replaceAtomically(StoreFiles& files, const std::filesystem::path& target,
                                             std::string_view bytes,
                                             const std::function<bool()>& beforeRename = {});

} // namespace tolvex::platform
