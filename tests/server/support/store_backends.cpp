#include "support/store_backends.h"

#include <atomic>

#include "scores/postgres_store.h"
#include "scores/sqlite_store.h"
#include "support/postgres_cluster.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace tolvex::scores::testing {

namespace {

class SqliteBackend final : public StoreBackend {
public:
    std::unique_ptr<ScoreStore> open() override { return std::make_unique<SqliteStore>(file()); }
    std::string dbArg() const override { return file().string(); }
    void poison(const std::string& deviceId) override { poisonDevice(file(), deviceId); }

private:
    std::filesystem::path file() const { return dir_.path() / "scores.db"; }
    tolvex::testing::TempDir dir_;
};

class PostgresBackend final : public StoreBackend {
public:
    PostgresBackend() {
        static std::atomic<int> next{0};
        database_ = "rules_" + std::to_string(next++);
        uri_ = sharedCluster().createDatabase(database_);
    }
    std::unique_ptr<ScoreStore> open() override { return std::make_unique<PostgresStore>(uri_); }
    std::string dbArg() const override { return uri_; }
    void poison(const std::string& deviceId) override {
        // The tests' own fixed device names, never input from outside.
        sharedCluster().run(database_,
                            "CREATE FUNCTION poison() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "RAISE EXCEPTION 'disk on fire'; END $$; "
                            "CREATE TRIGGER poison BEFORE INSERT ON players FOR EACH ROW "
                            "WHEN (NEW.device_id = '" +
                                deviceId + "'::bytea) EXECUTE FUNCTION poison()");
    }

private:
    std::string database_;
    std::string uri_;
};

} // namespace

PostgresCluster& sharedCluster() {
    static PostgresCluster cluster;
    return cluster;
}

std::unique_ptr<StoreBackend> makeBackend(StoreKind kind) {
    if (kind == StoreKind::sqlite) {
        return std::make_unique<SqliteBackend>();
    }
    return std::make_unique<PostgresBackend>();
}

std::string kindName(StoreKind kind) {
    return kind == StoreKind::sqlite ? "SQLite" : "PostgreSQL";
}

} // namespace tolvex::scores::testing
