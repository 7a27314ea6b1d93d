#pragma once

#include <memory>
#include <string>

#include "scores/score_store.h"

namespace tolvex::scores::testing {

class PostgresCluster;

// The test process's own PostgreSQL cluster, started on first use and stopped at exit.
PostgresCluster& sharedCluster();

// One store's kind, with room of its own: the rules' tests run once against each.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    // The same rows every time (a restart of the service).
    virtual std::unique_ptr<ScoreStore> open() = 0;
    // What the service is given as --db for these rows.
    virtual std::string dbArg() const = 0;
    // Makes every write of this device fail inside the database, as a full disk would.
    virtual void poison(const std::string& deviceId) = 0;
};

enum class StoreKind { sqlite, postgres };

std::unique_ptr<StoreBackend> makeBackend(StoreKind kind);

std::string kindName(StoreKind kind);

} // namespace tolvex::scores::testing
