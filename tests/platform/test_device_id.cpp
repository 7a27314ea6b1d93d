#include "platform/device_id.h"
#include "platform/log.h"
#include "support/memory_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace tolvex::platform {
namespace {

namespace fs = std::filesystem;

class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "tolvex-id-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) {
        std::stringstream s;
        s << std::ifstream(p, std::ios::binary).rdbuf();
        return s.str();
    }

    fs::path dir_;
    Log log_;
};

TEST_F(DeviceIdTest, MadeOnceAndKept) {
    const fs::path data = dir_ / "data"; // not there yet
    const std::string id = loadOrCreateDeviceId(data, log_);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(read(data / "device-id"), id + "\n");
    EXPECT_EQ(loadOrCreateDeviceId(data, log_), id);

    // Another install gets its own.
    const std::string other = loadOrCreateDeviceId(dir_ / "other", log_);
    EXPECT_EQ(other.size(), 32u);
    EXPECT_NE(other, id);
}

TEST_F(DeviceIdTest, StoredIdIsReadTrimmedAndAnEmptyOneIsReplaced) {
    write(dir_ / "device-id", "  0123abcd\r\n");
    EXPECT_EQ(loadOrCreateDeviceId(dir_, log_), "0123abcd");

    write(dir_ / "device-id", " \n");
    const std::string id = loadOrCreateDeviceId(dir_, log_);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(loadOrCreateDeviceId(dir_, log_), id);
}

TEST_F(DeviceIdTest, WithoutAWritableFolderEachSessionHasATemporaryOne) {
    write(dir_ / "occupied", "a file where the data folder should be");
    const std::string id = loadOrCreateDeviceId(dir_ / "occupied", log_);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_NE(loadOrCreateDeviceId(dir_ / "occupied", log_), id);
    EXPECT_EQ(read(dir_ / "occupied"), "a file where the data folder should be");
    EXPECT_FALSE(log_.lines().empty());
}

// Only an absent identifier is replaced: the player's row on the world board hangs on it.
TEST(DeviceIdRulesTest, AnUnreadableOrStrangeFileIsKeptAndATemporaryIdUsed) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: the file is absent
        const char* readError;              // or its reads fail
        bool kept;                          // the same id comes back from the file
        bool written;                       // a new id is written
    };
    const Case cases[] = {
        {"absent", std::nullopt, nullptr, false, true},
        {"empty", "\n", nullptr, false, true},
        {"stored", "  f00dfeed-1\r\n", nullptr, true, false},
        {"unreadable", "f00dfeed", "Permission denied", false, false},
        {"I/O error", "f00dfeed", "Input/output error", false, false},
        {"binary", std::string("\x89PNG\0\x01", 6), nullptr, false, false},
        {"too long", std::string(129, 'a'), nullptr, false, false},
        {"longest", std::string(128, 'a'), nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryFiles files;
        if (c.content) {
            files.files["device-id"] = *c.content;
        }
        if (c.readError != nullptr) {
            files.failingReads["device-id"] = c.readError;
        }
        const auto before = files.files;
        Log log;
        const std::string id = loadOrCreateDeviceId("/data", log, &files);
        EXPECT_FALSE(id.empty());
        if (c.kept) {
            EXPECT_EQ(id, c.content->substr(c.content->find_first_not_of(' '), id.size()));
        }
        if (c.written) {
            EXPECT_EQ(files.files.at("device-id"), id + "\n");
            EXPECT_EQ(loadOrCreateDeviceId("/data", log, &files), id);
        } else {
            EXPECT_EQ(files.files, before) << "nothing on disk changes";
        }
        if (!c.kept && !c.written) {
            EXPECT_NE(loadOrCreateDeviceId("/data", log, &files), id) << "a temporary id is not kept";
            EXPECT_FALSE(log.lines().empty());
        }
    }
}

} // namespace
} // namespace tolvex::platform
