#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tolvex::app::testing {
namespace {

using tolvex::testing::runHeadless;
using tolvex::testing::TempDir;

// Every file of a data folder with its bytes and the time it was last written.
struct FileState {
    std::string bytes;
    std::filesystem::file_time_type written;
    bool operator==(const FileState&) const = default;
    friend void PrintTo(const FileState& f, std::ostream* os) {
        *os << f.bytes.size() << " bytes written at " << f.written.time_since_epoch().count();
    }
};

std::map<std::string, FileState> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, FileState> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) {
            files[e.path().lexically_relative(dir).string() + "/"] = {};
            continue;
        }
        std::ostringstream bytes;
        bytes << std::ifstream(e.path(), std::ios::binary).rdbuf();
        files[e.path().lexically_relative(dir).string()] = {bytes.str(), e.last_write_time()};
    }
    return files;
}

// The player's own free run from the menu, played until the hero falls: it leaves its last and best
// runs in replays/ and the store saved.
const char* const kPlayersRun = "frames 5\ntap 90 195\nframes 20\ntap 240 110\nframes 1200\ndump\n";

// Whoever composes the game chooses what records its runs: a watched run and the autoplayer keep
// theirs in memory, so a data folder the player has already used comes out of them byte for byte as
// it went in, and an empty one gets no replays/ at all.
TEST(StoresNothingEndToEndTest, AutoplayAndReplayLeaveTheReplaysAndTheStoreUntouched) {
    TempDir dir;
    const auto used = dir.path() / "used";
    const auto played = runHeadless(kPlayersRun, {"--data-dir", used.string()});
    ASSERT_EQ(played.status, 0) << played.err;
    const auto lastRun = used / "replays" / "last-free.run";
    ASSERT_TRUE(std::filesystem::exists(lastRun)) << "the player's own run is recorded";
    ASSERT_TRUE(std::filesystem::exists(used / "preferences.json"));
    const auto watchedFile = dir.path() / "watched.run";
    std::filesystem::copy_file(lastRun, watchedFile);

    // The autoplayer ends runs (a run, then another screen) within these frames.
    std::string autoplay;
    for (int i = 0; i < 60; ++i) {
        autoplay += "frames 50\ndump\n";
    }
    const struct {
        const char* what;
        std::string script;
        std::vector<std::string> args;
    } cases[] = {
        {"autoplay", autoplay, {"--autoplay"}},
        {"replay", "frames 1500\ndump\n", {"--replay", watchedFile.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& data : {used, dir.path() / (std::string("empty-") + c.what)}) {
            SCOPED_TRACE(data.string());
            const bool fresh = !std::filesystem::exists(data);
            const auto before = fresh ? std::map<std::string, FileState>{} : snapshot(data);
            auto args = c.args;
            args.insert(args.end(), {"--data-dir", data.string()});
            const auto out = runHeadless(c.script, args);
            ASSERT_EQ(out.status, 0) << out.err;
            ASSERT_FALSE(out.dumps.empty());
            if (!c.args.empty() && c.args[0] == "--replay") {
                EXPECT_EQ(out.dumps.back()["replay"]["outcome"], "matched");
            } else {
                bool ranThenLeft = false, inRun = false;
                for (const auto& d : out.dumps) {
                    inRun = inRun || !d["run"].is_null();
                    ranThenLeft = ranThenLeft || (inRun && d["run"].is_null());
                }
                EXPECT_TRUE(ranThenLeft) << "the autoplayer ended a run";
            }
            if (fresh) {
                EXPECT_FALSE(std::filesystem::exists(data / "replays"));
                EXPECT_FALSE(std::filesystem::exists(data / "preferences.json"));
            } else {
                EXPECT_EQ(snapshot(data), before);
            }
        }
    }
}

} // namespace
} // namespace tolvex::app::testing
