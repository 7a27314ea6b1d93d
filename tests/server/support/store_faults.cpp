#include "support/store_faults.h"

#include <sqlite3.h>

#include <stdexcept>

namespace tolvex::scores::testing {

namespace {

class Connection {
public:
    explicit Connection(const std::filesystem::path& db) {
        if (sqlite3_open(db.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot open test db");
        }
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace

void poisonDevice(const std::filesystem::path& db, const std::string& deviceId) {
    Connection connection(db);
    sqlite3_stmt* statement = nullptr;
    // The device id is bound, never spliced into the SQL.
    const char* create = "CREATE TABLE IF NOT EXISTS poisoned(device_id TEXT PRIMARY KEY)";
    const char* insert = "INSERT OR IGNORE INTO poisoned(device_id) VALUES(?1)";
    const char* trigger = "CREATE TRIGGER IF NOT EXISTS poison_insert BEFORE INSERT ON players "
                          "WHEN NEW.device_id IN (SELECT device_id FROM poisoned) "
                          "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END";
    if (sqlite3_exec(connection.get(), create, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(connection.get(), trigger, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
    }
    if (sqlite3_prepare_v2(connection.get(), insert, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
    }
    sqlite3_bind_text(statement, 1, deviceId.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
    }
}

std::string journalMode(const std::filesystem::path& db) {
    Connection connection(db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.get(), "PRAGMA journal_mode", -1, &statement, nullptr);
    std::string mode;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return mode;
}

} // namespace tolvex::scores::testing
