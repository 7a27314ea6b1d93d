#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "scores/postgres_store.h"
#include "scores/sqlite_store.h"
#include "support/loopback_client.h"
#include "support/names.h"
#include "support/postgres_cluster.h"
#include "support/service_process.h"
#include "support/store_backends.h"
#include "support/temp_dir.h"

namespace tolvex::scores {
namespace {

using testing::gameTarget;
using testing::LoopbackClient;
using testing::numbered;
using testing::runnerSubmission;
using testing::ServiceProcess;

using namespace std::chrono_literals;

// Several tolvex-scores processes on one PostgreSQL database, as behind a load balancer.
class PostgresServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int next = 0;
        database_ = "service_" + std::to_string(next++);
        uri_ = cluster().createDatabase(database_);
    }

    static testing::PostgresCluster& cluster() { return testing::sharedCluster(); }

    // Starts `count` instances at once (their schema set-up races) and waits for all of them.
    std::vector<std::uint16_t> startInstances(int count, const std::vector<std::string>& extra = {}) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args{"--db",      uri_, "--listen",     "127.0.0.1:0",
                                          "--threads", "2",  "--rate-limit", "0"};
            // Unproven scores rank unless a test asks for the proven board.
            if (!proven_) {
                args.push_back("--accept-unproven");
            }
            args.insert(args.end(), extra.begin(), extra.end());
            instances_.push_back(std::make_unique<ServiceProcess>(args));
        }
        std::vector<std::uint16_t> ports;
        for (auto& instance : instances_) {
            ports.push_back(instance->waitUntilListening());
            EXPECT_NE(ports.back(), 0) << instance->output();
        }
        return ports;
    }

    std::string database_;
    std::string uri_;
    bool proven_ = false;
    std::vector<std::unique_ptr<ServiceProcess>> instances_;
};

// The rows of an answer as "device name:score", best first.
std::vector<std::string> rowsOf(const nlohmann::json& answer) {
    std::vector<std::string> rows;
    for (const auto& row : answer.at("scores")) {
        rows.push_back(row.at("playername").get<std::string>() + ":" +
                       std::to_string(row.at("score").get<long>()));
    }
    return rows;
}

TEST_F(PostgresServiceTest, InstancesAgreeWithTheRulesUnderConcurrentLoad) {
    const auto ports = startInstances(3);
    ASSERT_EQ(ports.size(), 3u);
    constexpr int kThreads = 6;
    constexpr int kDevicesEach = 6;
    constexpr int kSubmissionsEach = 150;

    // Every score is different, so the ranking has one right answer. Each thread owns its devices,
    // so it knows their best at every moment and can check every answer it gets.
    std::mutex mutex;
    std::map<std::string, std::int64_t> oracle;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<std::unique_ptr<LoopbackClient>> clients;
            for (const auto port : ports) {
                clients.push_back(std::make_unique<LoopbackClient>(port));
            }
            std::map<std::string, std::int64_t> best;
            for (int n = 0; n < kSubmissionsEach; ++n) {
                const std::string device = numbered("d" + std::to_string(t) + "-", random() % kDevicesEach);
                const std::int64_t score =
                    (static_cast<std::int64_t>(random() % 100'000) * kThreads + t) * kSubmissionsEach + n;
                auto& client = *clients[random() % clients.size()];
                const auto answer = client.get(gameTarget(runnerSubmission(device, score)));
                std::lock_guard lock(mutex);
                if (!answer || answer->status != 200) {
                    failures.push_back("no answer for " + device);
                    continue;
                }
                best[device] = std::max(best.count(device) ? best[device] : 0, score);
                const auto json = nlohmann::json::parse(answer->body);
                // Fewer than 50 players in all: the sender is always on the board, with its best.
                const int pos = json.at("pos").get<int>();
                if (pos < 1 ||
                    json.at("scores").at(pos - 1).at("score").get<std::int64_t>() != best[device]) {
                    failures.push_back("answer to " + device + " lacks its best: " + answer->body);
                }
            }
            std::lock_guard lock(mutex);
            oracle.insert(best.begin(), best.end());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(failures.empty()) << failures.front();

    // The database holds exactly each device's best: no update lost between instances.
    PostgresStore store(uri_);
    for (const auto& [device, score] : oracle) {
        const auto row = store.findPlayer(device);
        ASSERT_TRUE(row.has_value()) << device;
        EXPECT_EQ(row->best.score, score) << device;
    }
    EXPECT_EQ(store.playerCount(), static_cast<std::int64_t>(oracle.size()));

    // Once the load stops, every instance shows the same board, the oracle's.
    std::vector<std::pair<std::int64_t, std::string>> ranked;
    for (const auto& [device, score] : oracle) {
        ranked.emplace_back(score, "Runner " + device);
    }
    std::sort(ranked.rbegin(), ranked.rend());
    std::vector<std::string> expected;
    for (const auto& [score, name] : ranked) {
        expected.push_back(name + ":" + std::to_string(score));
    }
    expected.push_back("John:1");
    for (const auto port : ports) {
        LoopbackClient client(port);
        const auto answer =
            client.get(gameTarget(Submission{"tolvex", 1, "John", "menu", "U.S.A.", "Android"}));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(rowsOf(nlohmann::json::parse(answer->body)), expected) << port;
    }
}

TEST_F(PostgresServiceTest, AnsweredSubmissionsSurviveAKilledInstanceAndADatabaseRestart) {
    const auto ports = startInstances(2);
    ASSERT_EQ(ports.size(), 2u);
    std::map<std::string, std::int64_t> answered;
    int sent = 0;
    // Sends one round to both instances, all before reading; keeps what was answered with 200.
    const auto round = [&](std::vector<std::unique_ptr<LoopbackClient>>& clients) {
        std::vector<std::string> devices;
        for (auto& client : clients) {
            const std::string device = numbered("p", sent % 16);
            devices.push_back(device);
            client->send(testing::getRequest(gameTarget(runnerSubmission(device, ++sent))));
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const auto answer = clients[i]->receive();
            if (answer && answer->status == 200) {
                answered[devices[i]] = std::max(answered[devices[i]], static_cast<std::int64_t>(sent));
            }
        }
    };
    {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (const auto port : ports) {
            clients.push_back(std::make_unique<LoopbackClient>(port));
        }
        for (int r = 0; r < 20; ++r) {
            round(clients);
        }
        // One instance dies with its requests in flight; the other goes on alone.
        for (auto& client : clients) {
            client->send(testing::getRequest(gameTarget(runnerSubmission("in-flight", ++sent))));
        }
        instances_[0]->killHard();
    }
    std::vector<std::unique_ptr<LoopbackClient>> survivor;
    survivor.push_back(std::make_unique<LoopbackClient>(ports[1]));
    for (int r = 0; r < 10; ++r) {
        round(survivor);
    }

    // The database goes away: the health check says so, and nothing is claimed stored.
    cluster().stop();
    const auto health = survivor[0]->get("/healthz");
    ASSERT_TRUE(health.has_value());
    EXPECT_EQ(health->status, 503u);
    const auto refused = survivor[0]->get(gameTarget(runnerSubmission("while-down", 1)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 500u);
    cluster().start();

    // The instance reconnects by itself (it waits a moment between attempts, hence the bound).
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::optional<testing::HttpAnswer> back;
    while (std::chrono::steady_clock::now() < until) {
        back = survivor[0]->get(gameTarget(runnerSubmission("after", 1)));
        if (back && back->status == 200) {
            break;
        }
    }
    ASSERT_TRUE(back && back->status == 200);
    EXPECT_EQ(survivor[0]->get("/healthz")->status, 200u);
    for (int r = 0; r < 5; ++r) {
        round(survivor);
    }

    PostgresStore store(uri_);
    for (const auto& [device, score] : answered) {
        const auto row = store.findPlayer(device);
        ASSERT_TRUE(row.has_value()) << device << " was answered but is gone";
        EXPECT_GE(row->best.score, score) << device;
    }
    EXPECT_FALSE(store.findPlayer("while-down").has_value());
}

// A database that hangs (its processes stopped, every socket left open) costs each call at most the
// --db-timeout: the balancer hears 503, the player 500, and SIGTERM still ends the instance.
TEST_F(PostgresServiceTest, AHungDatabaseIsAnsweredWithinTheTimeout) {
    for (const bool terminateWhileHung : {false, true}) {
        SCOPED_TRACE(terminateWhileHung ? "SIGTERM while hung" : "hang, then resume");
        ServiceProcess instance({"--db", uri_, "--listen", "127.0.0.1:0", "--threads", "2", "--rate-limit",
                                 "0", "--db-timeout", "0.5", "--accept-unproven"});
        const auto port = instance.waitUntilListening();
        ASSERT_NE(port, 0) << instance.output();
        LoopbackClient client(port);
        ASSERT_EQ(client.get(gameTarget(runnerSubmission("before", 1)))->status, 200u);

        cluster().pause();
        client.send(testing::getRequest("/healthz"));
        const auto health = client.receive(3s);
        client.send(testing::getRequest(gameTarget(runnerSubmission("while-hung", 2))));
        const auto refused = client.receive(4s);
        std::optional<int> exitCode;
        if (terminateWhileHung) {
            instance.terminate();
            exitCode = instance.waitForExit(5s);
        }
        cluster().resume();
        ASSERT_TRUE(health.has_value());
        EXPECT_EQ(health->status, 503u);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 500u);
        if (terminateWhileHung) {
            EXPECT_EQ(exitCode, 0);
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + 10s;
        std::optional<testing::HttpAnswer> back;
        while (std::chrono::steady_clock::now() < until && !(back && back->status == 200)) {
            back = client.get(gameTarget(runnerSubmission("after", 3)));
        }
        ASSERT_TRUE(back && back->status == 200);
        EXPECT_EQ(client.get("/healthz")->status, 200u);
        const auto metrics = client.get("/metrics");
        ASSERT_TRUE(metrics.has_value());
        EXPECT_NE(metrics->body.find("tolvex_scores_requests_total{code=\"503\"} 1\n"), std::string::npos)
            << metrics->body;
    }
}

// After a restart of PostgreSQL every connection an idle instance holds is dead; the next request
// must not be the one to find out.
TEST_F(PostgresServiceTest, TheFirstRequestsAfterADatabaseRestartSucceed) {
    const auto ports = startInstances(1);
    LoopbackClient client(ports[0]);
    ASSERT_EQ(client.get(gameTarget(runnerSubmission("before", 1)))->status, 200u);
    for (const char* first : {"/healthz", "submission"}) {
        SCOPED_TRACE(first);
        cluster().restart();
        const bool health = std::string_view(first) == "/healthz";
        const auto answer =
            client.get(health ? std::string("/healthz") : gameTarget(runnerSubmission("after", 2)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, 200u) << answer->body;
    }
}

// Started with the machine before its database, an instance waits for it (as long as --db-wait
// allows) instead of exiting at once.
TEST_F(PostgresServiceTest, AnInstanceStartedBeforeItsDatabaseWaitsForIt) {
    cluster().stop();
    ServiceProcess impatient({"--db", uri_, "--listen", "127.0.0.1:0", "--db-wait", "0"});
    EXPECT_EQ(impatient.waitForExit(5s), 1);
    ServiceProcess patient({"--db", uri_, "--listen", "127.0.0.1:0", "--db-wait", "30"});
    // Still trying, not gone: no listening line and no exit while the database is down.
    EXPECT_EQ(patient.waitUntilListening(300ms), 0);
    cluster().start();
    const auto port = patient.waitUntilListening(10s);
    ASSERT_NE(port, 0) << patient.output();
    LoopbackClient client(port);
    EXPECT_EQ(client.get(gameTarget(runnerSubmission("late", 1)))->status, 200u);
}

// A port nobody listens on now, for a program that cannot be told to pick one itself.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The sample balancer configuration as shipped (only its addresses changed), in front of two
// instances: one killed under load loses no answered submission, and its players are answered by
// the other throughout, the requests it had in flight sent again.
TEST_F(PostgresServiceTest, BehindTheSampleBalancerAKilledInstanceLosesNoPlayer) {
    const std::string haproxy = "/usr/sbin/haproxy";
    if (!std::filesystem::exists(haproxy)) {
        GTEST_SKIP()
            << "HAProxy is not installed (scripts/install-deps.sh server); the balancer case is not run";
    }
    const auto ports = startInstances(2, {"--trust-proxy", "127.0.0.1"});
    ASSERT_EQ(ports.size(), 2u);
    std::ifstream sample(std::string(TOLVEX_SERVER_DIST) + "/haproxy.cfg");
    std::string config((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_NE(config.find("10.0.0.12:8080"), std::string::npos);
    const std::uint16_t front = freePort();
    replaceAll(config, "bind :8080", "bind 127.0.0.1:" + std::to_string(front));
    replaceAll(config, "10.0.0.11:8080", "127.0.0.1:" + std::to_string(ports[0]));
    replaceAll(config, "10.0.0.12:8080", "127.0.0.1:" + std::to_string(ports[1]));
    tolvex::testing::TempDir dir;
    const auto file = dir.path() / "haproxy.cfg";
    std::ofstream(file) << config;
    ServiceProcess balancer(haproxy, {"-db", "-f", file.string()});

    std::vector<std::unique_ptr<LoopbackClient>> clients;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (clients.empty() && std::chrono::steady_clock::now() < until) {
        try {
            clients.push_back(std::make_unique<LoopbackClient>(front));
        } catch (const std::runtime_error&) {
            // Not listening yet.
        }
    }
    ASSERT_FALSE(clients.empty()) << "HAProxy did not start";
    while (clients.size() < 4) {
        clients.push_back(std::make_unique<LoopbackClient>(front));
    }
    std::map<std::string, std::int64_t> answered;
    int sent = 0;
    int unanswered = 0;
    const auto round = [&](bool killFirst) {
        std::vector<std::string> devices;
        for (auto& client : clients) {
            devices.push_back(numbered("b", sent % 24));
            client->send(testing::getRequest(gameTarget(runnerSubmission(devices.back(), ++sent))));
        }
        if (killFirst) {
            instances_[0]->killHard();
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const auto answer = clients[i]->receive();
            if (answer && answer->status == 200) {
                answered[devices[i]] = sent - static_cast<int>(clients.size() - 1 - i);
            } else {
                ++unanswered;
            }
        }
    };
    for (int r = 0; r < 20; ++r) {
        round(false);
    }
    const std::size_t beforeKill = answered.size();
    round(true);
    for (int r = 0; r < 30; ++r) {
        round(false);
    }
    // Every request was answered, those in flight to the killed instance included.
    EXPECT_EQ(unanswered, 0);
    EXPECT_GE(answered.size(), beforeKill);
    PostgresStore store(uri_);
    for (const auto& [device, score] : answered) {
        const auto row = store.findPlayer(device);
        ASSERT_TRUE(row.has_value()) << device << " was answered but is gone";
        EXPECT_GE(row->best.score, score) << device;
    }
}

TEST_F(PostgresServiceTest, ImportingASqliteFileTwiceCopiesItOnce) {
    tolvex::testing::TempDir dir;
    const auto file = dir.path() / "scores.db";
    {
        SqliteStore sqlite(file);
        sqlite.seedPlayers(3000);
        // A tie: "tie-b" reached the score first, in an earlier batch than "tie-a".
        sqlite.applyBatch(std::vector{runnerSubmission("tie-b", 2'000'000)});
        sqlite.applyBatch(std::vector{runnerSubmission("tie-a", 2'000'000), runnerSubmission("text", 5)});
        sqlite.applyBatch(
            std::vector{Submission{"tolvex", 6, std::string("nul\0here", 8), "text", "", "os"}});
    }
    PostgresStore store(uri_);
    std::optional<StoredPlayer> firstCopy;
    for (int pass = 0; pass < 2; ++pass) {
        ServiceProcess import({"--db", uri_, "--import", file.string()});
        EXPECT_EQ(import.waitForExit(), 0) << import.output();
        const auto row = store.findPlayer("tie-a");
        ASSERT_TRUE(row.has_value());
        if (firstCopy) {
            // Not even the tie order moved.
            EXPECT_EQ(row->seq, firstCopy->seq);
        }
        firstCopy = row;
    }
    SqliteStore sqlite(file);
    EXPECT_EQ(store.playerCount(), 3003);
    const auto top = store.loadTop(kBoardSize);
    const auto expected = sqlite.loadTop(kBoardSize);
    ASSERT_EQ(top.size(), expected.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].deviceId, expected[i].deviceId) << i;
        EXPECT_EQ(top[i].score, expected[i].score) << i;
        EXPECT_EQ(top[i].playerName, expected[i].playerName) << i;
    }
    EXPECT_EQ(top[0].deviceId, "tie-b");
    const auto text = store.findPlayer("text");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->best.playerName, std::string("nul\0here", 8));
    EXPECT_EQ(text->reachedAtMs, sqlite.findPlayer("text")->reachedAtMs);

    // A SQLite --db has nothing to import into.
    ServiceProcess wrong({"--db", file.string(), "--import", file.string()});
    EXPECT_EQ(wrong.waitForExit(), 2);
}

TEST_F(PostgresServiceTest, RemoveTakesAPlayerOffTheRunningBoard) {
    const auto ports = startInstances(1);
    LoopbackClient client(ports[0]);
    ASSERT_EQ(client.get(gameTarget(runnerSubmission("cheat", 999'999'999)))->status, 200u);
    ServiceProcess remove({"--db", uri_, "--remove", "cheat"});
    EXPECT_EQ(remove.waitForExit(), 0) << remove.output();
    ServiceProcess again({"--db", uri_, "--remove", "cheat"});
    EXPECT_EQ(again.waitForExit(), 1);
    const auto answer = client.get(gameTarget(runnerSubmission("honest", 5)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(rowsOf(nlohmann::json::parse(answer->body)), std::vector<std::string>{"Runner honest:5"});
}

} // namespace
} // namespace tolvex::scores
