#include "platform/os/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace tolvex::platform::os {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Earlier versions kept the data one level lower, in `<data folder>/tolvex/`. Each entry is moved on
// its own and never over one already in the new place, so a start cut short carries on next time.
void moveEarlierData(const fs::path& dir, std::ostream& out) {
    const fs::path old = dir / "tolvex";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(old, ec))) {
        return;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    int moved = 0;
    for (const fs::path& from : entries) {
        const fs::path to = dir / from.filename();
        if (fs::exists(fs::symlink_status(to, ec))) {
            out << "tolvex: kept " << from.string() << " where it is: " << to.string() << " is newer\n";
            continue;
        }
        fs::rename(from, to, ec);
        if (ec) {
            out << "tolvex: could not move " << from.string() << " to " << dir.string() << " ("
                << ec.message() << ")\n";
            continue;
        }
        ++moved;
    }
    if (moved > 0) {
        out << "tolvex: moved the player's data of an earlier version from " << old.string() << "\n";
    }
    // Only an empty folder goes; anything left in it stays for a look.
    fs::remove(old, ec);
}

} // namespace

DataHome dataHomeFromEnvironment() {
    DataHome h{environment("XDG_DATA_HOME"), environment("HOME")};
    if (h.home.empty()) {
        // No $HOME (a service, a bare shell): the account's own home folder.
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            h.home = pw->pw_dir;
        }
    }
    return h;
}

std::optional<fs::path> defaultDataFolder(const DataHome& home) {
    // The desktop's rules ignore a relative $XDG_DATA_HOME.
    if (!home.xdgDataHome.empty() && fs::path(home.xdgDataHome).is_absolute()) {
        return fs::path(home.xdgDataHome) / "tolvex";
    }
    if (!home.home.empty() && fs::path(home.home).is_absolute()) {
        return fs::path(home.home) / ".local" / "share" / "tolvex";
    }
    return std::nullopt;
}

std::optional<fs::path> prepareDataFolder(const fs::path& chosen, const DataHome& home, std::ostream& out) {
    std::optional<fs::path> dir = chosen.empty() ? defaultDataFolder(home) : std::optional<fs::path>(chosen);
    if (!dir) {
        out << "tolvex: there is no home folder to keep the player's data in; set HOME or XDG_DATA_HOME, "
               "or give a folder with --data-dir DIR\n";
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec || !fs::is_directory(*dir, ec)) {
        out << "tolvex: cannot make the data folder " << dir->string() << " ("
            << (ec ? ec.message() : std::string("something else is there"))
            << "); give another one with --data-dir DIR\n";
        return std::nullopt;
    }
    if (chosen.empty()) {
        moveEarlierData(*dir, out);
    }
    out << "tolvex: data folder " << dir->string() << "\n";
    return dir;
}

} // namespace tolvex::platform::os
