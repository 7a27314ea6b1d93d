#include "platform/store.h"

#include "platform/json.h"
#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int err) {
    return std::generic_category().message(err);
}

struct ReadResult {
    bool missing = false;
    std::optional<std::string> bytes; // nothing when the file could not be read
    std::string error;
};

ReadResult readWholeFile(const fs::path& path) {
    ReadResult r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No folder at all (or a file in its place) is no file either.
        r.missing = errno == ENOENT || errno == ENOTDIR;
        r.error = errnoText(errno);
        return r;
    }
    std::string bytes;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            r.error = errnoText(errno);
            ::close(fd);
            return r;
        }
    }
    ::close(fd);
    r.bytes = std::move(bytes);
    return r;
}

bool writeAll(int fd, const std::string& data) {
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

// JSON whole numbers that are not negative decode as unsigned; those above int64 do not count.
std::optional<std::int64_t> asInt64(const nlohmann::json& v) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u <= kMax ? std::optional<std::int64_t>(static_cast<std::int64_t>(u)) : std::nullopt;
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    return std::nullopt;
}

// How a stored value reads, for the log line that says why it was ignored.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        return "a text";
    case nlohmann::json::value_t::boolean:
        return "true/false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return asInt64(v) ? "a whole number" : "a number too large";
    case nlohmann::json::value_t::number_float: {
        // Whole numbers beyond 64 bits are decoded as floating point.
        const double d = v.get<double>();
        return std::fabs(d) >= 0x1p63 ? "a number too large" : "a number with a fraction or exponent";
    }
    case nlohmann::json::value_t::array:
        return "a list";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::null:
        return "null";
    default:
        return "an unknown value";
    }
}

} // namespace

KeyValueStore::KeyValueStore(fs::path dataDir, std::string name, Log& log)
    : dir_(std::move(dataDir)), path_(dir_ / (name + ".json")), log_(log) {}

void KeyValueStore::load() {
    content_ = nlohmann::json::object();
    saved_ = nlohmann::json::object();
    loggedKeys_.clear();

    ReadResult file = readWholeFile(path_);
    if (file.missing) {
        return;
    }
    std::string reason;
    if (!file.bytes) {
        reason = "cannot be read (" + file.error + ")";
    } else if (auto doc = parseJson(*file.bytes); !doc) {
        reason = "is not valid JSON";
    } else if (!doc->is_object()) {
        reason = "does not hold a JSON object";
    } else {
        content_ = std::move(*doc);
        saved_ = content_;
        return;
    }
    moveAside(reason);
}

void KeyValueStore::moveAside(const std::string& reason) {
    // The first free `.bad-<n>`, so earlier damaged files stay for a look later.
    for (int n = 1; n < 100000; ++n) {
        fs::path bad = path_;
        bad += ".bad-" + std::to_string(n);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(bad, ec))) {
            continue;
        }
        fs::rename(path_, bad, ec);
        if (ec) {
            log_.line("store: " + path_.string() + " " + reason + "; could not move it aside to " +
                      bad.string() + " (" + ec.message() + ")");
        } else {
            log_.line("store: " + path_.string() + " " + reason + "; moved aside to " + bad.string());
        }
        return;
    }
    log_.line("store: " + path_.string() + " " + reason + "; no free name to move it aside");
}

bool KeyValueStore::save() {
    const auto fail = [this](const std::string& what) {
        log_.line("store: saving " + path_.string() + " failed: " + what);
        return false;
    };

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) {
        return fail("cannot create " + dir_.string() + " (" + ec.message() + ")");
    }

    // Texts typed by the player could hold broken UTF-8; replace it rather than fail the save.
    const std::string text = content_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    fs::path tmp = path_;
    tmp += ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail("cannot create " + tmp.string() + " (" + errnoText(errno) + ")");
    }
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp.string() + " (" + errnoText(err) + ")");
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp.string() + " (" + errnoText(err) + ")");
    }

    if (beforeRename_ && !beforeRename_()) {
        return fail("stopped before the rename");
    }

    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot rename " + tmp.string() + " (" + errnoText(err) + ")");
    }
    saved_ = content_;

    // The rename is only durable once the folder itself is on disk.
    const int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return fail("cannot open " + dir_.string() + " to flush it (" + errnoText(errno) + ")");
    }
    // Some file systems cannot flush a folder (EINVAL); there is nothing more to do on those.
    const bool flushed = ::fsync(dirFd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(dirFd);
    if (!flushed) {
        return fail("cannot flush " + dir_.string() + " (" + errnoText(err) + ")");
    }
    return true;
}

bool KeyValueStore::has(const std::string& key) const {
    return content_.contains(key);
}

void KeyValueStore::ignored(const std::string& key, const nlohmann::json& value, const char* wanted) const {
    if (loggedKeys_.insert(key).second) {
        log_.line("store: " + path_.filename().string() + ": ignored \"" + key + "\" (" + describe(value) +
                  ", not " + wanted + ")");
    }
}

std::optional<std::int64_t> KeyValueStore::getInt(const std::string& key) const {
    const auto it = content_.find(key);
    if (it == content_.end()) {
        return std::nullopt;
    }
    if (auto value = asInt64(*it)) {
        return value;
    }
    ignored(key, *it, "a whole number");
    return std::nullopt;
}

std::optional<std::string> KeyValueStore::getString(const std::string& key) const {
    const auto it = content_.find(key);
    if (it == content_.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    ignored(key, *it, "a text");
    return std::nullopt;
}

void KeyValueStore::setInt(const std::string& key, std::int64_t value) {
    content_[key] = value;
}

void KeyValueStore::setString(const std::string& key, const std::string& value) {
    content_[key] = value;
}

void KeyValueStore::setList(const std::string& key, const nlohmann::json& list) {
    content_[key] = list;
}

} // namespace tolvex::platform
