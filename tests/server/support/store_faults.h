#pragma once

#include <filesystem>
#include <string>

namespace tolvex::scores::testing {

// Makes every write of the given device fail inside SQLite (a trigger, added through a second
// connection), to stand in for a full disk or an I/O error in the middle of a batch.
void poisonDevice(const std::filesystem::path& db, const std::string& deviceId);

// The file's journal mode as SQLite reports it to a fresh connection.
std::string journalMode(const std::filesystem::path& db);

} // namespace tolvex::scores::testing
