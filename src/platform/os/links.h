#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tolvex::platform::os {

/// A program run to its end: its exit status (-1 when it could not be started) and what it printed.
struct ProgramResult {
    int status = -1;
    std::string output;
};
using RunProgram = std::function<ProgramResult(const std::vector<std::string>& argv)>;

/// The store's web page for a link into an app store ("market://details?id=X" is the store's page
/// of application X, an "itms-apps://" link the same page over https); empty for any other link.
std::string storeWebPage(const std::string& url);

/// Opens a link with the desktop's own opener. A desktop seldom has a program for an app store's
/// link: when no program takes its scheme, or the one that does fails, the store's web page for the
/// same application opens instead. Returns false when nothing could be opened.
bool openLink(const std::string& url, const RunProgram& run);

/// Runs a program found on PATH, with no shell, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv);

} // namespace tolvex::platform::os
