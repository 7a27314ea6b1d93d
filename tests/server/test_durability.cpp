#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <memory>

#include <nlohmann/json.hpp>

#include "scores/sqlite_store.h"
#include "support/loopback_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::gameTarget;
using testing::getRequest;
using testing::LoopbackClient;
using testing::ServiceProcess;

using namespace std::chrono_literals;

// A tmpfs of a few MiB mounted for the test (root only), so the disk can be filled for real.
class SmallVolume {
public:
    SmallVolume(const std::filesystem::path& at, int mebibytes) : at_(at) {
        std::filesystem::create_directories(at_);
        const std::string size = "size=" + std::to_string(mebibytes) + "m";
        mounted_ = ::geteuid() == 0 && ::mount("tolvex-test", at_.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~SmallVolume() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }

    // Writes a file until the volume is full but for about `leave` bytes.
    void fill(const std::string& name, std::size_t leave) {
        const int fd = ::open((at_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::array<char, 4096> page{};
        const auto spaceLeft = [this] { return std::filesystem::space(at_).available; };
        while (spaceLeft() > leave && ::write(fd, page.data(), page.size()) > 0) {
        }
        ::close(fd);
    }

    void remove(const std::string& name) { std::filesystem::remove(at_ / name); }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

class ServiceBinaryTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "data" / "scores.db"; }

    std::vector<std::string> serveArgs() const {
        // These submissions carry no proofs: the open board.
        return {"--db", file().string(), "--listen", "127.0.0.1:0", "--threads", "2", "--accept-unproven"};
    }

    testing::TempDir dir_;
};

// What was answered must be on disk: kill -9 with submissions still in flight, then look.
TEST_F(ServiceBinaryTest, AnsweredSubmissionsSurviveKillNine) {
    constexpr int kClients = 4;
    constexpr int kRounds = 10;
    const auto deviceOf = [](int client, int round) {
        return "phone-" + std::to_string(client) + "-" + std::to_string(round);
    };
    std::vector<std::string> answered;
    {
        ServiceProcess service(serveArgs());
        const std::uint16_t port = service.waitUntilListening();
        ASSERT_NE(port, 0) << service.output();
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.push_back(std::make_unique<LoopbackClient>(port));
        }
        for (int round = 0; round < kRounds; ++round) {
            // All clients send before any reads, so the writer gets several in one commit.
            for (int c = 0; c < kClients; ++c) {
                const std::string device = deviceOf(c, round);
                clients[c]->send(getRequest(gameTarget(
                    Submission{"tolvex", 100 * round + c, "Runner " + device, device, "Peru", "iOS"})));
            }
            // In the last round only half the answers are read before the kill.
            const int readers = round + 1 == kRounds ? kClients / 2 : kClients;
            for (int c = 0; c < readers; ++c) {
                const auto answer = clients[c]->receive();
                ASSERT_TRUE(answer.has_value());
                ASSERT_EQ(answer->status, 200u) << answer->body;
                answered.push_back(deviceOf(c, round));
            }
        }
        service.killHard();
    }

    {
        SqliteStore store(file());
        for (const std::string& device : answered) {
            const auto found = store.findPlayer(device);
            ASSERT_TRUE(found.has_value()) << device << " was answered but is gone";
            EXPECT_EQ(found->best.playerName, "Runner " + device);
        }
        EXPECT_GE(store.playerCount(), static_cast<std::int64_t>(answered.size()));
        EXPECT_LE(store.playerCount(), kClients * kRounds);
    }

    // And the restarted service serves the same board.
    ServiceProcess again(serveArgs());
    const std::uint16_t port = again.waitUntilListening();
    ASSERT_NE(port, 0) << again.output();
    LoopbackClient client(port);
    const auto answer =
        client.get(gameTarget(Submission{"tolvex", 1, "John", "phone-1-9", "U.S.A.", "Android"}));
    ASSERT_TRUE(answer.has_value());
    const auto json = nlohmann::json::parse(answer->body);
    // phone-1-9 (score 901) was answered; only phone-2-9 and phone-3-9, maybe stored, rank above it.
    EXPECT_GE(json.at("pos").get<int>(), 1);
    EXPECT_LE(json.at("pos").get<int>(), 3);
    EXPECT_GE(json.at("scores").size(), answered.size());
}

TEST_F(ServiceBinaryTest, SigtermAnswersWhatArrivedThenExitsCleanly) {
    ServiceProcess service(serveArgs());
    const std::uint16_t port = service.waitUntilListening();
    ASSERT_NE(port, 0) << service.output();
    LoopbackClient idle(port);
    ASSERT_EQ(idle.get(gameTarget(Submission{"tolvex", 5, "Idle", "idle", "Peru", "iOS"}))->status, 200u);
    // Half a request has arrived on a connection already served when the stop comes: it is finished
    // and answered.
    LoopbackClient halfway(port);
    ASSERT_EQ(halfway.get(gameTarget(Submission{"tolvex", 1, "Late", "late", "Peru", "iOS"}))->status, 200u);
    const std::string request =
        getRequest(gameTarget(Submission{"tolvex", 9, "Late", "late", "Peru", "iOS"}));
    halfway.send(request.substr(0, 30));

    service.terminate();
    // The idle connection is closed without a word: nothing of it was in flight.
    EXPECT_TRUE(idle.closedWithin(10s));
    halfway.send(request.substr(30));
    const auto answer = halfway.receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200u);
    EXPECT_FALSE(answer->keepAlive);
    EXPECT_EQ(service.waitForExit(), 0) << service.output();
    EXPECT_EQ(SqliteStore(file()).findPlayer("late")->best.score, 9);
}

TEST_F(ServiceBinaryTest, RemoveTakesACheaterOffTheRunningBoard) {
    ServiceProcess service(serveArgs());
    const std::uint16_t port = service.waitUntilListening();
    ASSERT_NE(port, 0) << service.output();
    LoopbackClient client(port);
    ASSERT_EQ(
        client.get(gameTarget(Submission{"tolvex", 999'999'999, "Cheat", "cheat", "Peru", "iOS"}))->status,
        200u);
    ServiceProcess remove({"--db", file().string(), "--remove", "cheat"});
    EXPECT_EQ(remove.waitForExit(), 0) << remove.output();
    ServiceProcess again({"--db", file().string(), "--remove", "cheat"});
    EXPECT_EQ(again.waitForExit(), 1);
    const auto answer = client.get(gameTarget(Submission{"tolvex", 3, "Honest", "honest", "Peru", "iOS"}));
    ASSERT_TRUE(answer.has_value());
    const auto json = nlohmann::json::parse(answer->body);
    ASSERT_EQ(json.at("scores").size(), 1u);
    EXPECT_EQ(json.at("scores")[0].at("playername"), "Honest");
}

// A full disk: the balancer must hear 503 while nothing can be stored, and the service must store
// again as soon as space comes back, also under a load that never lets it idle.
TEST_F(ServiceBinaryTest, AFullDiskIsReportedAndLeftAsSoonAsSpaceReturns) {
    SmallVolume volume(dir_.path() / "small", 8);
    if (!volume.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root; the full-disk case is not run";
    }
    const auto db = dir_.path() / "small" / "scores.db";
    ServiceProcess service({"--db", db.string(), "--listen", "127.0.0.1:0", "--threads", "2", "--rate-limit",
                            "0", "--accept-unproven"});
    const std::uint16_t port = service.waitUntilListening();
    ASSERT_NE(port, 0) << service.output();
    LoopbackClient client(port);
    // Few devices, ever higher scores: the rows' pages are rewritten, so only the log grows.
    int sent = 0;
    const auto submit = [&] {
        ++sent;
        const std::string device = "phone-" + std::to_string(sent % 16);
        const auto answer =
            client.get(gameTarget(Submission{"tolvex", sent, "Runner", device, "Peru", "iOS"}));
        return answer ? answer->status : 0u;
    };
    const auto health = [&] {
        const auto answer = client.get("/healthz");
        return answer ? answer->status : 0u;
    };
    ASSERT_EQ(submit(), 200u);

    volume.fill("filler-a", 0);
    bool refused = false;
    for (int i = 0; i < 50 && !refused; ++i) {
        refused = submit() == 500u;
    }
    ASSERT_TRUE(refused);
    // Whatever cutting the log gave back is taken too: the store truly cannot write.
    volume.fill("filler-b", 0);
    EXPECT_EQ(health(), 503u);
    volume.remove("filler-a");
    volume.remove("filler-b");
    EXPECT_EQ(health(), 200u);
    EXPECT_EQ(submit(), 200u);

    // Under load the log would eat any space freed; a failed write cuts it, so the next ones store.
    volume.fill("filler-c", 512 * 1024);
    int failedAt = 0;
    int storedAfter = 0;
    for (int i = 0; i < 3000 && storedAfter < 10; ++i) {
        const unsigned status = submit();
        if (status == 500u && failedAt == 0) {
            failedAt = sent;
        } else if (status == 200u && failedAt != 0) {
            ++storedAfter;
        }
    }
    EXPECT_NE(failedAt, 0) << "the log never filled the volume";
    EXPECT_EQ(storedAfter, 10) << "no recovery after the write that failed at " << failedAt;
    EXPECT_EQ(health(), 200u);
}

TEST_F(ServiceBinaryTest, SeedsPlayersAndExits) {
    ServiceProcess seeding({"--db", file().string(), "--seed-players", "2000"});
    EXPECT_EQ(seeding.waitForExit(), 0) << seeding.output();
    SqliteStore store(file());
    EXPECT_EQ(store.playerCount(), 2000);
}

TEST_F(ServiceBinaryTest, RefusesUnknownOptions) {
    ServiceProcess service({"--port", "80"});
    EXPECT_EQ(service.waitForExit(), 2);
}

} // namespace
} // namespace tolvex::scores
