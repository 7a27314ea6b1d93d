#include "platform/engine/device_id.h"

#include "platform/engine/log.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr const char* kCheckWord = "check ";

std::string trimmed(const std::string& s) {
    const char* kSpace = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool looksLikeAnId(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdBytes) {
        return false;
    }
    for (const char c : id) {
        if (c < '!' || c > '~') {
            return false;
        }
    }
    return true;
}

// The file's text: the identifier on its own line, as earlier versions wrote it, and its check.
std::string fileText(const std::string& id) {
    return id + "\n" + kCheckWord + crc32Hex(id) + "\n";
}

// What one of the two files holds.
struct IdFile {
    enum class Kind { Absent, Unreadable, Damaged, Id } kind = Kind::Absent;
    std::string id;
    bool checked = false; // written with its check (by this version or later)
    std::string why;      // for the log, when it holds no identifier
};

IdFile readIdFile(StoreFiles& files, const fs::path& path) {
    const FileRead file = files.read(path, kMaxIdBytes * 2);
    IdFile out;
    if (file.status == FileRead::Status::Missing) {
        return out;
    }
    if (file.status == FileRead::Status::Failed) {
        out.kind = IdFile::Kind::Unreadable;
        out.why = "cannot be read (" + file.error + ")";
        return out;
    }
    const std::string text = trimmed(file.bytes);
    if (text.empty()) {
        return out; // an empty file is no identifier either: as if absent
    }
    const auto lineEnd = text.find('\n');
    out.id = trimmed(text.substr(0, lineEnd));
    if (lineEnd != std::string::npos) {
        const std::string check = trimmed(text.substr(lineEnd + 1));
        out.checked = true;
        if (check != kCheckWord + crc32Hex(out.id)) {
            out.kind = IdFile::Kind::Damaged;
            out.why = "fails its check (changed or damaged)";
            return out;
        }
    }
    out.kind = looksLikeAnId(out.id) ? IdFile::Kind::Id : IdFile::Kind::Damaged;
    if (out.kind == IdFile::Kind::Damaged) {
        out.why = "does not hold an identifier";
    }
    return out;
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

// Written under another name and renamed, so a crash never leaves half an identifier.
std::optional<std::string> writeIdFile(StoreFiles& files, const fs::path& dataDir, const fs::path& path,
                                       const std::string& id) {
    std::optional<std::string> error = files.makeFolder(dataDir);
    if (!error) {
        error = replaceAtomically(files, path, fileText(id));
    }
    if (!error) {
        error = files.syncFolder(dataDir);
    }
    return error;
}

} // namespace

std::string loadOrCreateDeviceId(const fs::path& dataDir, Log& log, StoreFiles* filesOrNull) {
    StoreFiles& files = filesOrNull != nullptr ? *filesOrNull : systemFiles();
    const fs::path path = dataDir / "device-id";
    fs::path copyPath = path;
    copyPath += ".bak";
    const IdFile main = readIdFile(files, path);
    const IdFile copy = readIdFile(files, copyPath);
    using Kind = IdFile::Kind;

    // A file without its check that differs from a checked copy was damaged: earlier versions wrote
    // no copy at all.
    const bool copyWins = copy.kind == Kind::Id && copy.checked &&
                          (main.kind == Kind::Absent || main.kind == Kind::Damaged ||
                           (main.kind == Kind::Id && !main.checked && main.id != copy.id));
    if (main.kind == Kind::Unreadable) {
        const bool known = copy.kind == Kind::Id;
        log.line("device id: " + path.string() + " " + main.why + "; it is kept, and this session uses " +
                 (known ? "its copy" : "a temporary identifier"));
        return known ? copy.id : newId(log);
    }
    if (main.kind == Kind::Damaged && !copyWins) {
        // Nothing to bring it back from: set aside for a look, and a new identifier from now on.
        fs::path aside = path;
        aside += ".bad";
        if (const auto error = files.rename(path, aside)) {
            log.line("device id: " + path.string() + " " + main.why + "; it is kept (" + *error +
                     "), and this session uses a temporary identifier");
            return newId(log);
        }
        log.line("device id: " + path.string() + " " + main.why + "; moved aside to " + aside.string());
    }

    std::string id;
    if (copyWins) {
        id = copy.id;
        if (main.kind != Kind::Absent) {
            log.line("device id: " + path.string() + " " +
                     (main.kind == Kind::Damaged ? main.why : std::string("differs from its checked copy")) +
                     "; brought back from " + copyPath.string());
        }
    } else if (main.kind == Kind::Id) {
        id = main.id;
    } else {
        id = newId(log);
        if (id.empty()) {
            return id;
        }
    }
    // The file in its checked form, and its copy beside it; a copy that cannot be read is left alone.
    const bool writeMain = !(main.kind == Kind::Id && main.checked && main.id == id);
    const bool writeCopy =
        copy.kind != Kind::Unreadable && !(copy.kind == Kind::Id && copy.checked && copy.id == id);
    if (writeMain) {
        if (const auto error = writeIdFile(files, dataDir, path, id)) {
            log.line("device id: " + *error + "; this session uses " +
                     (main.kind == Kind::Id || copyWins ? "it all the same" : "a temporary identifier"));
            return id;
        }
        if (main.kind == Kind::Absent && !copyWins) {
            log.line("device id: created " + path.string());
        }
    }
    if (writeCopy) {
        if (const auto error = writeIdFile(files, dataDir, copyPath, id)) {
            log.line("device id: the copy was not written: " + *error);
        }
    }
    return id;
}

} // namespace tolvex::platform
