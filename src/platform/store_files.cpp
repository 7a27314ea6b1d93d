#include "platform/store_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // No folder at all (or a file in its place) is no file either.
            r.status =
                errno == ENOENT || errno == ENOTDIR ? FileRead::Status::Missing : FileRead::Status::Failed;
            r.error = errnoText(errno);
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
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return "cannot create " + path.string() + " (" + errnoText(errno) + ")";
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
};

} // namespace

StoreFiles& systemFiles() {
    static PosixFiles files;
    return files;
}

std::optional<std::string> replaceAtomically(StoreFiles& files, const fs::path& target,
                                             std::string_view bytes,
                                             const std::function<bool()>& beforeRename) {
    fs::path tmp = target;
    tmp += ".tmp";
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
