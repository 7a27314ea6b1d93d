#include "platform/device_id.h"

#include "platform/log.h"

#include <array>
#include <cstdio>
#include <random>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxIdBytes = 128;

std::string trimmed(const std::string& s) {
    const char* kSpace = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool looksLikeAnId(const std::string& id) {
    if (id.size() > kMaxIdBytes) {
        return false;
    }
    for (const char c : id) {
        if (c < '!' || c > '~') {
            return false;
        }
    }
    return true;
}

// 128 random bits as 32 hexadecimal digits.
std::string randomId() {
    std::random_device device;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        std::array<char, 9> part{};
        std::snprintf(part.data(), part.size(), "%08x", static_cast<unsigned>(device() & 0xffffffffu));
        id += part.data();
    }
    return id;
}

std::string newId(Log& log) {
    try {
        return randomId();
    } catch (const std::exception& e) {
        log.line(std::string("device id: no source of randomness (") + e.what() + ")");
        return "";
    }
}

} // namespace

std::string loadOrCreateDeviceId(const fs::path& dataDir, Log& log, StoreFiles* filesOrNull) {
    StoreFiles& files = filesOrNull != nullptr ? *filesOrNull : systemFiles();
    const fs::path path = dataDir / "device-id";
    const FileRead file = files.read(path, kMaxIdBytes * 2);
    std::string why;
    if (file.status == FileRead::Status::Failed) {
        why = "cannot be read (" + file.error + ")";
    } else if (file.status == FileRead::Status::Read) {
        const std::string id = trimmed(file.bytes);
        if (!id.empty() && looksLikeAnId(id)) {
            return id;
        }
        if (!id.empty()) {
            why = "does not hold an identifier";
        }
    }
    if (!why.empty()) {
        log.line("device id: " + path.string() + " " + why +
                 "; it is kept, and this session uses a temporary identifier");
        return newId(log);
    }

    const std::string id = newId(log);
    if (id.empty()) {
        return id;
    }
    fs::path tmp = path;
    tmp += ".tmp";
    // Written under another name and renamed, so a crash never leaves half an identifier.
    std::optional<std::string> error = files.makeFolder(dataDir);
    if (!error) {
        error = files.writeSynced(tmp, id + "\n");
    }
    if (!error) {
        error = files.rename(tmp, path);
    }
    if (error) {
        files.remove(tmp);
        log.line("device id: " + *error + "; this session uses a temporary identifier");
        return id;
    }
    log.line("device id: created " + path.string());
    return id;
}

} // namespace tolvex::platform
