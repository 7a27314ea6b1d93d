#include "platform/os/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex::platform::os {
namespace {

using Argv = std::vector<std::string>;

// A market link first asks for its handler. Without one, or when xdg-open fails on it, the web
// page is opened. A web link skips the question, and "--help" must not reach xdg-open, which would
// read it as an option.
TEST(WindowLinks, AStoreLinkTheDesktopCannotOpenOpensTheStoresWebPage) {
    const std::string market = "market://details?id=com.tolvex.runner";
    const std::string page = "https://play.google.com/store/apps/details?id=com.tolvex.runner";
    const Argv askHandler{"xdg-mime", "query", "default", "x-scheme-handler/market"};
    struct Case {
        const char* what;
        std::string url;
        std::string handler; // what xdg-mime names for the scheme
        int openStatus;      // xdg-open's status for the store's own link
        std::vector<Argv> calls;
        bool opened;
    };
    const Case cases[] = {
        {"a program takes market://",
         market,
         "store-app.desktop\n",
         0,
         {askHandler, {"xdg-open", market}},
         true},
        {"no program takes it", market, "", 0, {askHandler, {"xdg-open", page}}, true},
        {"the program fails",
         market,
         "store-app.desktop\n",
         4,
         {askHandler, {"xdg-open", market}, {"xdg-open", page}},
         true},
        {"a web link", "https://example.org/x", "", 0, {{"xdg-open", "https://example.org/x"}}, true},
        {"nothing opens", "https://example.org/x", "", 3, {{"xdg-open", "https://example.org/x"}}, false},
        {"an option is no link", "--help", "", 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Argv> calls;
        const bool opened = openLink(c.url, [&](const Argv& argv) {
            calls.push_back(argv);
            if (argv[0] == "xdg-mime") {
                return ProgramResult{0, c.handler};
            }
            // The chosen status applies to the original link; the web page opens with 0. With
            // status 4 the market link fails, the page follows, and the result is true.
            return ProgramResult{argv[1] == c.url ? c.openStatus : 0, ""};
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(WindowLinks, StoreWebPages) {
    EXPECT_EQ(storeWebPage("market://details?id=a.b"), "https://play.google.com/store/apps/details?id=a.b");
    EXPECT_EQ(storeWebPage("itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/x?id=1"),
              "https://itunes.apple.com/WebObjects/MZStore.woa/wa/x?id=1");
    // Without an id there is no page to name, so the result is empty, as for links of other
    // schemes.
    EXPECT_EQ(storeWebPage("market://details?id="), "");
    EXPECT_EQ(storeWebPage("https://example.org"), "");
}

TEST(WindowLinks, ProgramsRunWithoutAShell) {
    const ProgramResult echo = runProgram({"printf", "%s", "a; b $(c)"});
    EXPECT_EQ(echo.status, 0);
    EXPECT_EQ(echo.output, "a; b $(c)") << "the argument reaches the program as it is";
    EXPECT_EQ(runProgram({"false"}).status, 1);
    // A program that cannot be started gives -1, which no exit status can be, while false really
    // ran and gave 1.
    EXPECT_EQ(runProgram({"no-such-program-anywhere"}).status, -1);
}

} // namespace
} // namespace tolvex::platform::os
