/*
 * Runs the headless driver as a separate program on short scripts and checks its exit status,
 * error text, JSON dumps and PNG files, then checks the line parser directly in-process. A
 * script's commands run in order until quit or the first bad line. A dump's position therefore
 * shows how far the script got, and the number of dumps shows whether it stopped in time. Status 0
 * means the script finished; status 2 covers bad lines, unusable options and failed screenshots
 * alike. Each test works in a temporary data folder, which also receives the images.
 */
#include "platform/headless/driver.h"
#include "support/game_harness.h"
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvex::testing {
namespace {

TEST(DriverEndToEnd, ScriptAdvancesTapsDumpsAndScreenshots) {
    TempDir data;
    const auto shot = data.path() / "frame.png";
    const auto run = runHeadless("# a comment line\n"
                                 "dump\n"
                                 "frames 3\n"
                                 "wait 100   # three more frames\n"
                                 "\n"
                                 "tap 10 10\n"
                                 "dump\n"
                                 "screenshot " +
                                     shot.string() +
                                     " 2\n"
                                     "quit\n"
                                     "dump\n",
                                 {"--data-dir", data.path().string(), "--seed", "3"});
    // Both checks are fatal because the lines below index into the dumps: after a failed run there
    // may be none to read.
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 2u) << "nothing runs after quit";
    const auto& first = run.dumps[0];
    const auto& last = run.dumps[1];
    EXPECT_EQ(first["frame"], 0);
    // Three frames come from "frames 3" and three from "wait 100", while the tap adds none. Six
    // frames make 200 ms, so a frame lasts 33.3 ms and a wait is turned into whole frames.
    EXPECT_EQ(last["frame"], 6);
    EXPECT_NEAR(last["ms"].get<double>(), 200, 1e-3);
    EXPECT_EQ(last["scene"], "menu");
    EXPECT_TRUE(last["overlay"].is_null());
    for (const char* key :
         {"globals", "store", "run", "display", "audio", "ads", "urls", "http", "posts", "log"}) {
        EXPECT_TRUE(last.contains(key)) << key;
    }
    EXPECT_EQ(last["globals"]["totalcoins"], 0);
    EXPECT_EQ(last["audio"]["volume"], 0.6);
    EXPECT_FALSE(last["display"].empty());
    std::ifstream png(shot, std::ios::binary);
    // Zero-filled so that a missing or short file fails the comparison below instead of comparing
    // stray bytes. A PNG starts with the byte 0x89 and then the letters PNG, hence the skip of
    // one.
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST(DriverEndToEnd, BadLinesStopWithTheirLineNumber) {
    const std::pair<std::string, std::string> cases[] = {
        {"frames 2\nfly away\n", "line 2"},
        {"frames two\n", "line 1"},
        {"frames 1\n\ntouch sideways 1 2\n", "line 3"},
        {"tap 10\n", "line 1"},
        {"screenshot\n", "line 1"},
        // No line feed for ever (a device): stopped at the longest line, not when memory runs out.
        {"frames 1\n" + std::string(platform::headless::kMaxScriptLineBytes + 1, 'x'), "line 2: longer than"},
        // What is echoed is cut and escaped: no control byte reaches the terminal.
        {"frames 1 \x1b[2J" + std::string(3000, 'y') + "\n", "in \"frames 1 \\x1b[2Jyyy"},
    };
    for (const auto& [script, where] : cases) {
        // A new folder for each case keeps anything one run stores away from the next.
        TempDir data;
        const auto run = runHeadless(script, {"--data-dir", data.path().string()});
        EXPECT_EQ(run.status, 2) << script.substr(0, 40);
        EXPECT_NE(run.err.find(where), std::string::npos) << script.substr(0, 40) << " gave: " << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        // Bounds the echo: the last script's bad line has over 3000 characters, yet the whole
        // error output must stay under 1000.
        EXPECT_LT(run.err.size(), 1000u);
    }
    TempDir data;
    const auto folder =
        runHeadless("", {"--data-dir", data.path().string(), "--script", data.path().string()});
    EXPECT_EQ(folder.status, 2) << "a folder is no script";
}

TEST(DriverTest, LinesAreReadStrictlyByTheirCommandsRules) {
    using platform::headless::parseLine;
    struct Case {
        const char* line;
        const char* error; // a part of the message; empty when the line is fine
    };
    // Limits are tested on both sides: 108000 frames pass and 108001 fail. At 33.3 ms a frame that
    // is 3600000 ms, the same hour that caps wait. The expected text also fixes which rule
    // answers: 1e12 is refused for its range, 2.5 for not being whole, and inf and nan fall under
    // the range message too.
    const Case cases[] = {
        {"", ""},
        {"   # only a comment", ""},
        {"frames 0", ""},
        {"frames 108000", ""},
        {"frames 108001", "from 0 to 108000"},
        {"frames 1e12", "from 0 to 108000"},
        {"frames 2.5", "whole number"},
        {"frames +4", "whole number"},
        {"frames -1", "whole number"},
        {"frames 0x10", "whole number"},
        {"frames", "usage: frames N"},
        {"frames 1 2", "usage: frames N"},
        {"wait 33.4", ""},
        {"wait 1e300", "from 0 to 3600000"},
        {"wait inf", "from 0 to 3600000"},
        {"wait nan", "from 0 to 3600000"},
        {"wait -0.5", "from 0 to 3600000"},
        {"tap -12.5 330", ""},
        {"tap 1e5 3", "from -10000 to 10000"},
        {"tap 10", "usage: tap X Y"},
        {"touch moved 1 2", ""},
        {"touch sideways 1 2", "not one of began|moved|ended"},
        {"touch began 1 2 # a comment", ""},
        {"key p down", ""},
        {"key return", ""},
        {"key space sideways", "not one of down|up"},
        {"key escape", "not one of return|backspace|space|up|p"},
        {"text", ""},
        {"text  two spaces # and a hash", ""},
        {"screenshot /tmp/a.png", ""},
        {"screenshot /tmp/a.png 8", ""},
        {"screenshot /tmp/a.png 9", "from 1 to 8"},
        {"screenshot /tmp/a.png 2532x1170", ""},
        {"screenshot /tmp/a.png 1024by768", "screen WxH"},
        {"screenshot /tmp/a.png 0x768", "screen WxH"},
        {"screenshot /tmp/a.png 1024x", "screen WxH"},
        {"screenshot /tmp/a.png 8193x10", "screen WxH"},
        {"screenshot", "usage: screenshot PATH [K|WxH]"},
        {"dump now", "usage: dump"},
        {"fly away", "unknown command 'fly'"},
    };
    for (const auto& c : cases) {
        const auto line = parseLine(c.line);
        // An empty expectation needs its own branch, since searching for an empty string succeeds
        // in any message and would let an unexpected error pass.
        if (*c.error == '\0') {
            EXPECT_EQ(line.error, "") << c.line;
        } else {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << c.line << " gave: " << line.error;
            // A refused line must carry no command, so a caller cannot run it by mistake.
            EXPECT_EQ(line.command, nullptr) << c.line;
        }
    }
    // Of the two spaces after "text" one is left, and the hash stays in the text, whereas after a
    // touch it starts a comment.
    EXPECT_EQ(parseLine("text  two spaces # and a hash").arguments.at(0).text, " two spaces # and a hash")
        << "a text is typed as it stands, after the one space that ends the command";
    EXPECT_EQ(parseLine("wait 100").arguments.at(0).number, 100);
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Covers the 8-byte signature, the first chunk's length and type at 4 bytes each, then width
    // at 16 and height at 20. If the file cannot be read the zeros remain and the size comes out
    // as 0 by 0, which matches no expected size.
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // PNG stores numbers with the high byte first: 0, 0, 9, 228 gives 9 * 256 + 228 = 2532. The
    // bytes must be unsigned, or 228 would turn negative and spoil the higher bits.
    const auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    return {be32(16), be32(20)};
}

TEST(DriverEndToEnd, ScreenshotsShowTheDeviceScreenUnlessALineNamesAnother) {
    TempDir data;
    const auto dir = data.path();
    const auto run = runHeadless("frames 2\n"
                                 "screenshot " +
                                     (dir / "phone.png").string() +
                                     "\n"
                                     "screenshot " +
                                     (dir / "scaled.png").string() +
                                     " 2\n"
                                     "screenshot " +
                                     (dir / "tablet.png").string() +
                                     " 1024x768\n"
                                     "dump\n",
                                 {"--data-dir", dir.string(), "--screen", "2532x1170"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pngSize(dir / "phone.png"), std::make_pair(2532, 1170));
    // A plain factor ignores the device screen and multiplies the 480x320 content area, so 2 gives
    // 960x640.
    EXPECT_EQ(pngSize(dir / "scaled.png"), std::make_pair(960, 640));
    EXPECT_EQ(pngSize(dir / "tablet.png"), std::make_pair(1024, 768));
    ASSERT_EQ(run.dumps.size(), 1u);
    // The dump stays in content units, whatever the screen: what lies within the content area sits
    // at the same content point. (The screen lays out only what reaches into its margins.)
    const auto plain = runHeadless("frames 2\ndump\n", {"--data-dir", dir.string()});
    ASSERT_EQ(plain.dumps.size(), 1u);
    // Returns the first display entry drawn from the given asset, or null if there is none.
    // Entries without an asset count as having an empty name, so they are passed over rather than
    // throwing.
    const auto leaf = [](const nlohmann::json& dump, const std::string& asset) {
        for (const auto& o : dump["display"]) {
            if (o.value("asset", "") == asset) {
                return o;
            }
        }
        return nlohmann::json();
    };
    for (const char* asset : {"media/play/sky.png", "images/buttons/play.png", "media/play/hero/hero.png"}) {
        EXPECT_EQ(leaf(run.dumps[0], asset), leaf(plain.dumps[0], asset)) << asset;
        // Two missing entries would compare equal as null, so this proves the asset was really
        // found.
        EXPECT_FALSE(leaf(plain.dumps[0], asset).is_null()) << asset;
    }

    // The script only quits, so these values must be refused when the option is read, without
    // waiting for a screenshot to need them.
    for (const char* bad : {"2532", "2532x", "x1170", "0x10", "10x99999", "-5x10"}) {
        const auto refused = runHeadless("quit\n", {"--data-dir", dir.string(), "--screen", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("WxH"), std::string::npos) << bad << " gave: " << refused.err;
    }
}

// A screenshot that cannot be written says so and stops the script, leaving nothing half-written:
// into a folder that is not there (not made on a guess), or over a folder.
TEST(DriverEndToEnd, AScreenshotThatCannotBeWrittenStopsTheScriptAndLeavesNothing) {
    TempDir data;
    const auto dir = data.path();
    // A folder occupying the image's own name makes the second target unwritable even though its
    // parent exists.
    std::filesystem::create_directory(dir / "taken.png");
    for (const auto& target : {dir / "missing" / "shot.png", dir / "taken.png"}) {
        const auto run =
            runHeadless("frames 1\nscreenshot " + target.string() + "\ndump\n", {"--data-dir", dir.string()});
        EXPECT_EQ(run.status, 2) << target;
        EXPECT_NE(run.err.find("could not write the screenshot"), std::string::npos) << run.err;
        // The dump follows the screenshot in the script, so any dump here would mean the run
        // carried on after the failure.
        EXPECT_TRUE(run.dumps.empty()) << "the script stops at the failed line";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
    // Looks through the target folder for a leftover temporary file, which a failed write must not
    // leave beside the image.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

} // namespace
} // namespace tolvex::testing
