#include "platform/engine/store_files.h"

#include <array>
#include <cstdint>
#include <cstdio>

// What the store's files mean, over any StoreFiles: the check, the temporary names, the atomic
// replacement. The system's own files (systemFiles, temporaryFor) are os/store_files.cpp's.
namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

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
