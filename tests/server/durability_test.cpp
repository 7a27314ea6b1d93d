#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "scores/score_store.h"
#include "support/loopback_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::gameTarget;
using testing::getRequest;
using testing::LoopbackClient;
using testing::ServiceProcess;

class ServiceBinaryTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "data" / "scores.db"; }

    std::vector<std::string> serveArgs() const {
        return {"--db", file().string(), "--listen", "127.0.0.1:0", "--threads", "2"};
    }

    testing::TempDir dir_;
};

// What was answered must be on disk: kill -9 right after the answers, then look.
TEST_F(ServiceBinaryTest, AnsweredSubmissionsSurviveKillNine) {
    constexpr int kClients = 4;
    constexpr int kRounds = 10;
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
                const std::string device = "phone-" + std::to_string(c) + "-" + std::to_string(round);
                clients[c]->send(getRequest(gameTarget(
                    Submission{"tolvex", 100 * round + c, "Runner " + device, device, "Peru", "iOS"})));
            }
            for (int c = 0; c < kClients; ++c) {
                const auto answer = clients[c]->receive();
                ASSERT_TRUE(answer.has_value());
                ASSERT_EQ(answer->status, 200u) << answer->body;
            }
        }
        service.killHard();
    }

    {
        ScoreStore store(file());
        EXPECT_EQ(store.playerCount(), kClients * kRounds);
        const auto last = store.findPlayer("phone-3-9");
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->best.score, 903);
        EXPECT_EQ(last->best.playerName, "Runner phone-3-9");
    }

    // And the restarted service serves the same board.
    ServiceProcess again(serveArgs());
    const std::uint16_t port = again.waitUntilListening();
    ASSERT_NE(port, 0) << again.output();
    LoopbackClient client(port);
    const auto answer =
        client.get(gameTarget(Submission{"tolvex", 1, "John", "phone-3-9", "U.S.A.", "Android"}));
    ASSERT_TRUE(answer.has_value());
    const auto json = nlohmann::json::parse(answer->body);
    EXPECT_EQ(json.at("pos"), 1);
    EXPECT_EQ(json.at("scores").size(), static_cast<std::size_t>(kClients * kRounds));
    EXPECT_EQ(json.at("scores")[0].at("playername"), "Runner phone-3-9");
}

TEST_F(ServiceBinaryTest, SeedsPlayersAndExits) {
    ServiceProcess seeding({"--db", file().string(), "--seed-players", "2000"});
    EXPECT_EQ(seeding.waitForExit(), 0) << seeding.output();
    ScoreStore store(file());
    EXPECT_EQ(store.playerCount(), 2000);
}

TEST_F(ServiceBinaryTest, RefusesUnknownOptions) {
    ServiceProcess service({"--port", "80"});
    EXPECT_EQ(service.waitForExit(), 2);
}

} // namespace
} // namespace tolvex::scores
