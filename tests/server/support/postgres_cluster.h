#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvex::scores::testing {

// A throwaway PostgreSQL cluster of the test's own: initdb in a temporary folder, listening only on
// a socket in that folder, stopped and removed at the end. PostgreSQL refuses to run as root, so
// when the tests do (CI) it runs as the `postgres` user Debian's package creates.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A fresh, empty database, and the URI the service is given for it.
    std::string createDatabase(const std::string& name);
    std::string uri(const std::string& database) const;

    // Runs SQL (no values, the tests' own) in a database as the superuser.
    void run(const std::string& database, const std::string& sql);

    // A fast shutdown (every connection is cut), then a start; the data stays.
    void restart();
    void stop();
    void start();

    // SIGSTOP / SIGCONT to the cluster's own processes (the postmaster and its children): a
    // database that hangs without closing anything.
    void pause();
    void resume();

private:
    void pgCtl(const std::vector<std::string>& args);
    void signalAll(int signal);

    tolvex::testing::TempDir dir_;
    std::filesystem::path bin_;
    std::filesystem::path data_;
};

} // namespace tolvex::scores::testing
