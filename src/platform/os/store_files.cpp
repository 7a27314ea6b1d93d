/*
 * Gives the store its file operations on POSIX: bounded reads, flushed writes, renames and folder
 * locks. To replace a file without losing the old one, write the name from temporaryFor() with
 * writeSynced(), then rename() it over the target, then call syncFolder() so that the new name is
 * on disk too. Most failures come back as text, and an empty optional means success. systemFiles()
 * returns one object for the process, which lets its users share the table of held locks.
 */
#include "platform/engine/store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <system_error>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int err) {
    return std::generic_category().message(err);
}

// write() may take only part of the data, so each round goes on from what is done: 10,000 bytes of
// which 4,096 were taken leaves 5,904. Empty data succeeds without a call.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class PosixFiles final : public StoreFiles {
public:
    // Reads at most one byte beyond maxBytes, so the caller can tell a file that is too large from
    // one that just fits.
    FileRead read(const fs::path& path, std::size_t maxBytes) override {
        FileRead r;
        // Without blocking: opening a pipe with no writer would wait for one for ever.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            // No folder at all (or a file in its place) is no file either.
            r.status =
                errno == ENOENT || errno == ENOTDIR ? FileRead::Status::Missing : FileRead::Status::Failed;
            r.error = errnoText(errno);
            return r;
        }
        struct stat st {};
        // Checked on the open descriptor and not on the path, so the answer is about the very file
        // that is read.
        const bool statted = ::fstat(fd, &st) == 0;
        if (!statted || !S_ISREG(st.st_mode)) {
            r.status = FileRead::Status::Failed;
            r.error = statted ? "not a regular file" : errnoText(errno);
            ::close(fd);
            return r;
        }
        char buf[8192];
        while (r.bytes.size() <= maxBytes) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                r.bytes.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                r.status = FileRead::Status::Failed;
                r.error = errnoText(errno);
                // A failed read returns no partial content.
                r.bytes.clear();
                ::close(fd);
                return r;
            }
        }
        ::close(fd);
        if (r.bytes.size() > maxBytes + 1) {
            // The last block may overshoot: with maxBytes 100 and a file of 5,000 bytes, the first
            // read brings all 5,000 and 101 are kept.
            r.bytes.resize(maxBytes + 1);
        }
        r.status = FileRead::Status::Read;
        return r;
    }

    // Succeeds only once the bytes are written, flushed and the file closed without error. O_TRUNC
    // empties an existing file at once, and a failure leaves whatever was written in place.
    std::optional<std::string> writeSynced(const fs::path& path, std::string_view bytes) override {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0) {
            return "cannot create " + path.string() + " (" + errnoText(errno) + ")";
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return "cannot write " + path.string() + " (not a regular file)";
        }
        if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
            // Saved because close() may change errno.
            const int err = errno;
            ::close(fd);
            return "cannot write " + path.string() + " (" + errnoText(err) + ")";
        }
        // Some file systems report a failed write only at close.
        if (::close(fd) != 0) {
            return "cannot write " + path.string() + " (" + errnoText(errno) + ")";
        }
        return std::nullopt;
    }

    // An existing target is replaced in one step. Both paths must be on the same file system, or
    // the call fails.
    std::optional<std::string> rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return "cannot rename " + from.string() + " to " + to.filename().string() + " (" +
                   errnoText(errno) + ")";
        }
        return std::nullopt;
    }

    // Flushes the folder's entries; flushing a file alone does not promise that its new name
    // survives a power cut.
    std::optional<std::string> syncFolder(const fs::path& dir) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return "cannot open " + dir.string() + " to flush it (" + errnoText(errno) + ")";
        }
        // Some file systems cannot flush a folder (EINVAL); there is nothing more to do on those.
        const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
        const int err = errno;
        ::close(fd);
        if (!flushed) {
            return "cannot flush " + dir.string() + " (" + errnoText(err) + ")";
        }
        return std::nullopt;
    }

    std::optional<std::string> makeFolder(const fs::path& dir) override {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            return "cannot create " + dir.string() + " (" + ec.message() + ")";
        }
        return std::nullopt;
    }

    bool exists(const fs::path& path) override {
        std::error_code ec;
        // Looks at the link itself, so a symbolic link whose target is gone still counts as
        // existing.
        return fs::exists(fs::symlink_status(path, ec));
    }

    // The result is ignored, so removing a file that is not there does nothing.
    void remove(const fs::path& path) override { ::unlink(path.c_str()); }

    // Names come in no set order. An error ends the walk and returns what was found so far, which
    // is nothing for a missing folder.
    std::vector<std::string> list(const fs::path& dir) override {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        return names;
    }

    // A lock of flock(2) belongs to one opening of the folder, so the process opens each folder
    // once and counts who asked: two stores of one process share it, another process is refused.
    Lock lockFolder(const fs::path& dir, std::string& error) override {
        // Normalised as text only, so "a/./b" and "a/b" share an entry. Unlock with the path that
        // was locked.
        const std::string key = dir.lexically_normal().string();
        if (auto it = locks_.find(key); it != locks_.end()) {
            ++it->second.users;
            return Lock::Held;
        }
        // Close-on-exec matters here: a descriptor inherited by a started program would keep the
        // lock after we close ours.
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errnoText(errno);
            return Lock::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            error = errnoText(err);
            // Taken means another opening holds the lock; other errors mean that locking does not
            // work here.
            return err == EWOULDBLOCK ? Lock::Taken : Lock::Unavailable;
        }
        locks_[key] = {fd, 1};
        return Lock::Held;
    }

    // Undoes one lockFolder(). After two locks the first unlock leaves users at 1 and the second
    // closes the folder. A folder that is not locked is ignored.
    void unlockFolder(const fs::path& dir) override {
        const auto it = locks_.find(dir.lexically_normal().string());
        if (it != locks_.end() && --it->second.users == 0) {
            ::close(it->second.fd); // lets the lock go
            locks_.erase(it);
        }
    }

private:
    struct HeldLock {
        int fd;
        int users;
    };
    std::map<std::string, HeldLock> locks_;
};

} // namespace

StoreFiles& systemFiles() {
    static PosixFiles files;
    return files;
}

// For "scores" in process 4321 this gives "scores.4321.tmp". It stays in the target's folder, so
// the rename stays on one file system, and two processes get different names. Within one process
// the same target always gives the same name.
fs::path temporaryFor(const fs::path& target) {
    fs::path tmp = target;
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    return tmp;
}

} // namespace tolvex::platform
