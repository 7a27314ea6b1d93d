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
                r.bytes.clear();
                ::close(fd);
                return r;
            }
        }
        ::close(fd);
        if (r.bytes.size() > maxBytes + 1) {
            r.bytes.resize(maxBytes + 1);
        }
        r.status = FileRead::Status::Read;
        return r;
    }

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
            const int err = errno;
            ::close(fd);
            return "cannot write " + path.string() + " (" + errnoText(err) + ")";
        }
        if (::close(fd) != 0) {
            return "cannot write " + path.string() + " (" + errnoText(errno) + ")";
        }
        return std::nullopt;
    }

    std::optional<std::string> rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return "cannot rename " + from.string() + " to " + to.filename().string() + " (" +
                   errnoText(errno) + ")";
        }
        return std::nullopt;
    }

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
        return fs::exists(fs::symlink_status(path, ec));
    }

    void remove(const fs::path& path) override { ::unlink(path.c_str()); }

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
        const std::string key = dir.lexically_normal().string();
        if (auto it = locks_.find(key); it != locks_.end()) {
            ++it->second.users;
            return Lock::Held;
        }
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errnoText(errno);
            return Lock::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            error = errnoText(err);
            return err == EWOULDBLOCK ? Lock::Taken : Lock::Unavailable;
        }
        locks_[key] = {fd, 1};
        return Lock::Held;
    }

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

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}();

// CRC-32 (as in zip and PNG): catches every change of one byte, and most of anything else.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

} // namespace

std::string crc32Hex(std::string_view bytes) {
    std::array<char, 9> hex{};
    std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(crc32(bytes)));
    return hex.data();
}

StoreFiles& systemFiles() {
    static PosixFiles files;
    return files;
}

fs::path temporaryFor(const fs::path& target) {
    fs::path tmp = target;
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    return tmp;
}

bool isTemporaryFor(const std::string& name, const std::string& targetName) {
    // `<target>.tmp` as earlier versions named it, or `<target>.<digits>.tmp`.
    const std::string suffix = ".tmp";
    if (name.size() < targetName.size() + suffix.size() ||
        name.compare(0, targetName.size(), targetName) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string middle =
        name.substr(targetName.size(), name.size() - targetName.size() - suffix.size());
    if (middle.empty()) {
        return true;
    }
    return middle.size() >= 2 && middle[0] == '.' &&
           middle.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::optional<std::string> replaceAtomically(StoreFiles& files, const fs::path& target,
                                             std::string_view bytes,
                                             const std::function<bool()>& beforeRename) {
    const fs::path tmp = temporaryFor(target);
    if (auto error = files.writeSynced(tmp, bytes)) {
        files.remove(tmp);
        return error;
    }
    if (beforeRename && !beforeRename()) {
        return "stopped before the rename";
    }
    if (auto error = files.rename(tmp, target)) {
        files.remove(tmp);
        return error;
    }
    return std::nullopt;
}

} // namespace tolvex::platform
