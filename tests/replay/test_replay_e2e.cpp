#include "replay/run_record.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace tolvex::replay::testing {
namespace {

using tolvex::testing::runHeadless;
using tolvex::testing::TempDir;

// A free run from the menu through the real program's driver: random touches and keys, a dump at
// every frame after its inputs, then the run's record written.
std::string randomRunScript(std::uint32_t seed, const std::string& recordFile) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::ostringstream s;
    s << "frames 5\ntap 90 195\nframes 20\ntap 240 110\n";
    bool down = false;
    for (int f = 0; f < 700; ++f) {
        if (!down && unit(random) < 0.1) {
            s << "touch began " << unit(random) * 440 << " " << unit(random) * 320 << "\n";
            down = true;
        } else if (down && unit(random) < 0.2) {
            s << "touch ended " << unit(random) * 440 << " " << unit(random) * 320 << "\n";
            down = false;
        }
        if (unit(random) < 0.01) {
            s << "key space\n";
        }
        s << "dump\nframes 1\n";
    }
    s << "record " << recordFile << "\n";
    return s.str();
}

std::string dumpEveryFrame(int frames) {
    std::string s;
    for (int f = 0; f < frames; ++f) {
        s += "dump\nframes 1\n";
    }
    return s + "dump\n";
}

TEST(ReplayEndToEndTest, ADriverRunReplaysInAnotherProcessWithTheSameDumpAtEveryFrame) {
    for (std::uint32_t seed : {3u, 8u, 21u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const std::string file = (dir.path() / "run.run").string();
        const auto played =
            runHeadless(randomRunScript(seed, file),
                        {"--data-dir", (dir.path() / "a").string(), "--seed", std::to_string(seed)});
        ASSERT_EQ(played.status, 0) << played.err;
        const RecordRead record = loadRecord(file);
        ASSERT_TRUE(record.record) << record.error;
        const auto& r = *record.record;

        const auto frames = static_cast<int>(r.end.frame - r.start.frame);
        const auto watched = runHeadless(dumpEveryFrame(frames), {"--data-dir", (dir.path() / "b").string(),
                                                                  "--seed", "12345", "--replay", file});
        ASSERT_EQ(watched.status, 0) << watched.err;
        std::map<std::int64_t, nlohmann::json> original;
        for (const auto& d : played.dumps) {
            original[d["frame"].get<std::int64_t>()] = d["run"];
        }
        std::size_t compared = 0;
        for (const auto& d : watched.dumps) {
            const auto f = d["frame"].get<std::int64_t>();
            if (f >= r.start.frame && f < r.end.frame && original.count(f) != 0) {
                ASSERT_EQ(d["run"], original[f]) << "frame " << f - r.start.frame << " of the run";
                ++compared;
            }
        }
        EXPECT_GT(compared, static_cast<std::size_t>(frames) * 9 / 10);
        EXPECT_EQ(watched.dumps.back()["replay"]["outcome"], "matched");
        EXPECT_EQ(watched.dumps.back()["store"], nlohmann::json::object()) << "nothing stored";
        EXPECT_TRUE(watched.dumps.back()["http"].empty()) << "nothing sent";
    }
}

TEST(ReplayEndToEndTest, BadFilesAreRefusedWithExitTwoAndNothingStored) {
    TempDir dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        const auto path = dir.path() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    const auto fifo = [&](const std::string& name) {
        const auto path = dir.path() / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path.string();
    };
    const struct {
        std::string file;
        const char* says;
    } cases[] = {
        {write("foreign.run", "PK\x03\x04 not a run\n"), "not a recorded run"},
        {write("newer.run", "tolvex-run 9\nscene play\n"), "format version 9"},
        {write("cut.run", "tolvex-run 1\nscene play\nseed 5\n"), "truncated"},
        {(dir.path() / "missing.run").string(), "there is no file"},
        // Refused at once, never waited on.
        {fifo("pipe.run"), "not a regular file"},
        {dir.path().string(), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto data = dir.path() / "data";
        const auto out = runHeadless("", {"--data-dir", data.string(), "--replay", c.file});
        EXPECT_EQ(out.status, 2);
        EXPECT_NE(out.err.find(c.says), std::string::npos) << out.err;
        EXPECT_FALSE(std::filesystem::exists(data / "preferences.json"));
        EXPECT_FALSE(std::filesystem::exists(data / "replays"));
    }
}

// `record FILE` writes a regular file or a new name, nothing else: not a pipe, a folder, or a link
// to a device.
TEST(ReplayEndToEndTest, RecordRefusesAnythingButARegularFileOrANewName) {
    TempDir dir;
    const auto pipe = dir.path() / "pipe.run";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto link = dir.path() / "null.run";
    std::filesystem::create_symlink("/dev/null", link);
    for (const auto& target : {pipe, link, dir.path()}) {
        SCOPED_TRACE(target.string());
        const auto out =
            runHeadless(randomRunScript(3, target.string()), {"--data-dir", (dir.path() / "d").string()});
        EXPECT_EQ(out.status, 2);
        EXPECT_NE(out.err.find("not a regular file"), std::string::npos) << out.err;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

} // namespace
} // namespace tolvex::replay::testing
