#pragma once

#include "platform/headless/headless.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform::headless {

struct DriverOptions {
    /// Fills the game's own parts of a dump (globals, store, run).
    std::function<void(nlohmann::json&)> dumpGame;
    /// Screenshot scale when a `screenshot` line names none and no screen is set.
    int screenshotScale = 1;
    /// The device screen a `screenshot` line draws, margins included; none: the content area times
    /// `screenshotScale`.
    std::optional<ScreenSize> screen;
    /// The game's recorded runs: `replay FILE` plays one from its start, `record FILE` writes the
    /// run under way or the last one. Each returns why it could not; unset, the command is refused.
    std::function<std::optional<std::string>(const std::string&file)> replay, record;
};

/// One argument of a script line, as its command's rule read it.
struct Argument {
    double number = 0;  // a number
    std::string text;   // a word, or the rest of the line
    bool given = false; // an optional argument may be left out
};

/// A row of the driver's command table (name, argument rules, handler).
struct DriverCommand;

/// One line of a script, read and checked but not yet run.
struct ScriptLine {
    const DriverCommand* command = nullptr; // null for a blank line, a comment, or an error
    std::vector<Argument> arguments;
    std::string error; // what is wrong with the line; empty when it can run
};

/// Reads one script line by the command table's rules. Touches nothing but the text.
ScriptLine parseLine(std::string_view raw);

/// The longest script line read; a longer one (a file with no line feeds) ends the script.
inline constexpr std::size_t kMaxScriptLineBytes = 4096;

/// Reads driver commands from `in`, one a line (`#` starts a comment), and writes each `dump` as
/// one line of JSON to `out`, flushed. Returns 0 at the end of the script or at `quit`, and 2 with
/// a message on `err` naming the line for an unknown command, a bad argument, a line longer than
/// `kMaxScriptLineBytes`, or a script that cannot be read.
int runScript(Platform& platform, Records& records, std::istream& in, std::ostream& out, std::ostream& err,
              const DriverOptions& options);

} // namespace tolvex::platform::headless
