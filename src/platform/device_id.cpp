#include "platform/device_id.h"

#include "platform/log.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) {
    const char* kSpace = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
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

} // namespace

std::string loadOrCreateDeviceId(const fs::path& dataDir, Log& log) {
    const fs::path path = dataDir / "device-id";
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            if (const std::string id = trimmed(text.str()); !id.empty()) {
                return id;
            }
        }
    }

    std::string id;
    try {
        id = randomId();
    } catch (const std::exception& e) {
        log.line(std::string("device id: no source of randomness (") + e.what() + ")");
        return "";
    }

    std::error_code ec;
    fs::create_directories(dataDir, ec);
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << id << '\n';
        out.flush();
        if (!out) {
            log.line("device id: cannot write " + tmp.string());
            fs::remove(tmp, ec);
            return "";
        }
    }
    // Renamed into place so a crash never leaves a half-written identifier.
    fs::rename(tmp, path, ec);
    if (ec) {
        log.line("device id: cannot write " + path.string() + " (" + ec.message() + ")");
        fs::remove(tmp, ec);
        return "";
    }
    log.line("device id: created " + path.string());
    return id;
}

} // namespace tolvex::platform
