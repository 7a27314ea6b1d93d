/*
 * Checks how the device identifier is made, kept and recovered, first in real temporary folders
 * and then on files held in memory, where read errors can be staged. The identifier lives in
 * "device-id", with a check after it, and in a copy, "device-id.bak". Loading prefers a usable
 * main file, then the copy, and makes a new identifier when neither serves. A load also repairs
 * what is missing, so the tests load repeatedly and compare the results.
 */
#include "platform/engine/device_id.h"
#include "platform/engine/log.h"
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

// Gives each test its own temporary folder on the real file system, removed afterwards.
class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so it needs a buffer it may change, and the
        // folder is taken from that buffer afterwards.
        std::string pattern = (fs::path(::testing::TempDir()) / "tolvex-id-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode keeps bytes such as "\r\n" exactly as given.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // A file that cannot be opened reads as an empty string.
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
    // The identifier has a line to itself: 32 characters and the newline are compared, and what
    // follows is left open.
    EXPECT_EQ(read(data / "device-id").substr(0, id.size() + 1), id + "\n"); // then its check
    EXPECT_EQ(loadOrCreateDeviceId(data, log_), id);

    // Another install gets its own.
    const std::string other = loadOrCreateDeviceId(dir_ / "other", log_);
    EXPECT_EQ(other.size(), 32u);
    EXPECT_NE(other, id);
}

TEST_F(DeviceIdTest, StoredIdIsReadTrimmedAndAnEmptyOneIsRestoredOrReplaced) {
    // There is no check after this identifier, yet it is accepted once the white space around it
    // is trimmed.
    write(dir_ / "device-id", "  0123abcd\r\n");
    EXPECT_EQ(loadOrCreateDeviceId(dir_, log_), "0123abcd");

    // Emptied: it comes back from its copy; with none either, a new one is made.
    write(dir_ / "device-id", " \n");
    // The copy was written by the load above, although the test itself made only the main file.
    EXPECT_EQ(loadOrCreateDeviceId(dir_, log_), "0123abcd");
    // With the copy gone and the main file blank, nothing is left to restore from.
    fs::remove(dir_ / "device-id.bak");
    write(dir_ / "device-id", " \n");
    const std::string id = loadOrCreateDeviceId(dir_, log_);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(loadOrCreateDeviceId(dir_, log_), id);
}

TEST_F(DeviceIdTest, WithoutAWritableFolderEachSessionHasATemporaryOne) {
    // A plain file stands at the folder's path, so no folder can be made there and nothing can be
    // stored.
    write(dir_ / "occupied", "a file where the data folder should be");
    const std::string id = loadOrCreateDeviceId(dir_ / "occupied", log_);
    EXPECT_EQ(id.size(), 32u);
    // Nothing was kept, so a second load makes a different identifier.
    EXPECT_NE(loadOrCreateDeviceId(dir_ / "occupied", log_), id);
    EXPECT_EQ(read(dir_ / "occupied"), "a file where the data folder should be");
    EXPECT_FALSE(log_.lines().empty());
}

// Who the player is on the world board hangs on the identifier: a damaged one comes back from its
// copy, one that cannot be read now is left alone, and only where nothing can bring it back is a new
// one made (the damaged file kept aside).
TEST(DeviceIdRulesTest, ADamagedIdComesBackFromItsCopy) {
    testing::MemoryFiles made;
    Log madeLog;
    const std::string good = loadOrCreateDeviceId("/data", madeLog, &made);
    const std::string goodFile = made.files.at("device-id");
    ASSERT_EQ(made.files.at("device-id.bak"), goodFile);
    std::string altered = goodFile;
    // Changes one character into another valid hex digit, so the identifier still looks right and
    // it takes the check to tell that it is damaged.
    altered[3] = altered[3] == 'a' ? 'b' : 'a';

    // Where the identifier must come from: the main file, its copy, a new one that is then kept,
    // or one that lasts for a single load.
    enum class Want { Stored, Copy, New, Temporary };
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: the file is absent
        // Null means that reads work; otherwise the text is the error that reading the main file
        // gives, while the copy stays readable.
        const char* readError;              // or its reads fail
        bool withCopy;                      // the good copy is beside it
        Want want;
    };
    // The length limit is tried on both sides: 128 characters are accepted and 129 are not. The
    // unprintable content is given with its length of 6 because it holds a zero byte, which would
    // otherwise end the string early.
    const Case cases[] = {
        {"absent", std::nullopt, nullptr, false, Want::New},
        {"empty", "\n", nullptr, false, Want::New},
        {"stored by an earlier version", "  f00dfeed-1\r\n", nullptr, false, Want::Stored},
        {"longest", std::string(128, 'a'), nullptr, false, Want::Stored},
        {"unreadable", "f00dfeed", "Permission denied", false, Want::Temporary},
        {"unreadable with its copy", "f00dfeed", "Input/output error", true, Want::Copy},
        {"absent with its copy", std::nullopt, nullptr, true, Want::Copy},
        {"altered", altered, nullptr, true, Want::Copy},
        {"altered without its copy", altered, nullptr, false, Want::New},
        {"cut short", goodFile.substr(0, 20), nullptr, true, Want::Copy},
        {"unprintable", std::string("\x89PNG\0\x01", 6), nullptr, true, Want::Copy},
        {"unprintable without its copy", std::string("\x89PNG\0\x01", 6), nullptr, false, Want::New},
        {"too long", std::string(129, 'a'), nullptr, false, Want::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryFiles files;
        if (c.content) {
            files.files["device-id"] = *c.content;
        }
        if (c.withCopy) {
            files.files["device-id.bak"] = goodFile;
        }
        if (c.readError != nullptr) {
            files.failingReads["device-id"] = c.readError;
        }
        // Taken before the load, to show later that an unreadable file led to no writes.
        const auto before = files.files;
        Log log;
        const std::string id = loadOrCreateDeviceId("/data", log, &files);
        EXPECT_FALSE(id.empty());
        switch (c.want) {
        case Want::Stored:
            // Skips the leading spaces and compares as many characters as the identifier has,
            // which leaves the line ending out.
            EXPECT_EQ(id, c.content->substr(c.content->find_first_not_of(' '), id.size()));
            break;
        case Want::Copy:
            EXPECT_EQ(id, good);
            break;
        case Want::New:
            EXPECT_NE(id, good);
            EXPECT_EQ(id.size(), 32u);
            // An absent or blank file holds nothing worth keeping, so the damaged content is
            // looked for only in the other cases.
            if (c.content && !c.content->empty() && c.content != "\n") {
                EXPECT_EQ(files.files.at("device-id.bad"), *c.content) << "kept aside for a look";
            }
            break;
        case Want::Temporary:
            EXPECT_NE(loadOrCreateDeviceId("/data", log, &files), id) << "a temporary id is not kept";
            break;
        }
        if (c.readError != nullptr) {
            EXPECT_EQ(files.files, before) << "nothing on disk changes while it cannot be read";
            // The checks below need an identifier that was stored, which does not hold where the
            // main file cannot be read.
            continue;
        }
        // From now on the same identifier, even once the file or its copy is lost.
        EXPECT_EQ(loadOrCreateDeviceId("/data", log, &files), id);
        // The next load has to answer from the copy and also write the main file again.
        files.files.erase("device-id");
        EXPECT_EQ(loadOrCreateDeviceId("/data", log, &files), id);
        // Now the copy is lost instead, so this passes only if the load before it restored the
        // main file.
        files.files.erase("device-id.bak");
        EXPECT_EQ(loadOrCreateDeviceId("/data", log, &files), id);
    }
}

} // namespace
} // namespace tolvex::platform
