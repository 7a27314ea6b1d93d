#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tolvex::platform::os {

/// What decides the player's data folder when none is given on the command line.
struct DataHome {
    std::string xdgDataHome; ///< $XDG_DATA_HOME; used only when it is an absolute path
    std::string home;        ///< $HOME, or the home folder of the user's account
};

/// The environment of this process.
DataHome dataHomeFromEnvironment();

/// The data folder by the desktop's rules: `$XDG_DATA_HOME/tolvex`, else `$HOME/.local/share/tolvex`;
/// nothing when there is no home folder at all.
std::optional<std::filesystem::path> defaultDataFolder(const DataHome& home);

/// Makes the data folder ready: `chosen` (from `--data-dir`) or the default one, made when it is not
/// there. On first start in the default folder, a store left by earlier versions in `tolvex/` below
/// it is moved up, keeping everything. Says on `out` where the folder is; when there is none, or it
/// cannot be made, says why and returns nothing: the game then does not start.
std::optional<std::filesystem::path> prepareDataFolder(const std::filesystem::path& chosen,
                                                       const DataHome& home, std::ostream& out);

} // namespace tolvex::platform::os
