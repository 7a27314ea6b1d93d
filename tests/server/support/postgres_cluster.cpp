#include "support/postgres_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvex::scores::testing {

namespace {

std::filesystem::path newestPostgresBin() {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (found.empty()) {
        throw std::runtime_error("PostgreSQL is not installed (scripts/install-deps.sh server)");
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
    return found.back();
}

// Runs a PostgreSQL program to its end, as `postgres` when we are root.
void runAsOwner(const std::vector<std::string>& command) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        argv = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> raw;
    for (std::string& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command.front());
    }
}

} // namespace

PostgresCluster::PostgresCluster() : bin_(newestPostgresBin()), data_(dir_.path() / "data") {
    if (::geteuid() == 0) {
        const passwd* owner = ::getpwnam("postgres");
        if (!owner || ::chown(dir_.path().c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            throw std::runtime_error("cannot hand the cluster's folder to the postgres user");
        }
    }
    runAsOwner({(bin_ / "initdb").string(), "--pgdata=" + data_.string(), "--auth=trust",
                "--username=postgres", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"});
    start();
}

PostgresCluster::~PostgresCluster() {
    try {
        pgCtl({"stop", "-m", "immediate"});
    } catch (const std::exception&) {
        // Already down; the folder goes anyway.
    }
}

void PostgresCluster::pgCtl(const std::vector<std::string>& args) {
    std::vector<std::string> command = {(bin_ / "pg_ctl").string(), "--pgdata=" + data_.string(), "--wait",
                                        "--silent", "--log=" + (dir_.path() / "server.log").string()};
    // Only a socket in our folder: nothing else on the machine can reach it, and no port is taken.
    command.insert(command.end(), args.begin(), args.end());
    if (args.front() != "stop") {
        command.push_back("--options=-k " + dir_.path().string() +
                          " -c listen_addresses= -c shared_buffers=16MB -c max_connections=40");
    }
    runAsOwner(command);
}

void PostgresCluster::restart() {
    pgCtl({"restart", "-m", "fast"});
}

void PostgresCluster::stop() {
    pgCtl({"stop", "-m", "fast"});
}

void PostgresCluster::start() {
    pgCtl({"start"});
}

void PostgresCluster::signalAll(int signal) {
    std::ifstream pidFile(data_ / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) {
        throw std::runtime_error("the test cluster is not running");
    }
    std::vector<pid_t> pids{postmaster};
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold spaces, so read after the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        pid_t parent = 0;
        std::istringstream rest(line.substr(close + 1));
        if (rest >> state >> parent && parent == postmaster) {
            pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    for (const pid_t pid : pids) {
        ::kill(pid, signal);
    }
}

void PostgresCluster::pause() {
    signalAll(SIGSTOP);
}

void PostgresCluster::resume() {
    signalAll(SIGCONT);
}

std::string PostgresCluster::uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.path().string() + "&user=postgres";
}

void PostgresCluster::run(const std::string& database, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri(database).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test cluster: " + message);
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(result);
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("test SQL failed: " + message);
    }
}

std::string PostgresCluster::createDatabase(const std::string& name) {
    run("postgres", "CREATE DATABASE \"" + name + "\"");
    return uri(name);
}

} // namespace tolvex::scores::testing
