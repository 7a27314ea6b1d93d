#pragma once

#include "platform/headless/headless.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>

namespace tolvex::platform::headless {

struct DriverOptions {
    /// Fills the game's own parts of a dump (globals, store, run).
    std::function<void(nlohmann::json&)> dumpGame;
    /// Screenshot scale when a `screenshot` line names none.
    int screenshotScale = 1;
};

/// Reads driver commands from `in`, one a line (`#` starts a comment), and writes each `dump` as
/// one line of JSON to `out`, flushed. Returns 0 at the end of the script or at `quit`, and 2 with
/// a message on `err` naming the line for an unknown command or a bad argument.
int runScript(Platform& platform, Records& records, std::istream& in, std::ostream& out, std::ostream& err,
              const DriverOptions& options);

/// The platform's part of a dump: frame, ms, scene, overlay, display, audio, ads, urls, http, log.
nlohmann::json dumpPlatform(Platform& platform, const Records& records);

} // namespace tolvex::platform::headless
