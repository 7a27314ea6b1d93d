#include "platform/device_id.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

TEST_F(DeviceIdTest, EmptyWhenItCanNeitherBeReadNorWritten) {
    write(dir_ / "occupied", "a file where the data folder should be");
    EXPECT_EQ(loadOrCreateDeviceId(dir_ / "occupied", log_), "");
    EXPECT_FALSE(log_.lines().empty());
}

} // namespace
} // namespace tolvex::platform
