#pragma once

#include "app/run_journal.h"
#include "platform/engine/platform.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::replay {

/// The version of the recorded-run format this game writes and reads (docs/replays.md).
inline constexpr int kRecordVersion = 1;
/// No recorded run is longer than this; a longer file is refused unread.
inline constexpr std::size_t kLargestRecord = 16u << 20;

/// One input of a run: a touch or a key, and how many frames after the run's start it came.
struct RecordedInput {
    std::int64_t after = 0;
    platform::InputEvent event;
};

/// Everything a run needs to be played again exactly, and how it ended.
struct RunRecord {
    app::RunStart start;
    /// The tap that brought the run in, while it may still drop the rest of a double tap
    /// (its time relative to the run's start).
    std::optional<platform::TapMemory> tapMemory;
    std::vector<RecordedInput> inputs;
    /// The end's frame is absolute, like the start's.
    app::RunEnd end;
};

/// The file's text: one line per field and input, ending in a checksum line.
std::string writeRecord(const RunRecord& record);

struct RecordRead {
    std::optional<RunRecord> record;
    /// Why the text was refused, in the player's words.
    std::string error;
    /// The file is there but cannot be read now (permission, an I/O error, not a regular file):
    /// nothing is known of what it holds, so it is not taken for damaged.
    bool unreadable = false;
};

RecordRead readRecord(std::string_view text);
RecordRead loadRecord(const std::filesystem::path& file);
/// Writes the record atomically (a failure leaves an older file whole); returns why it failed. Only
/// a regular file or a new name is replaced.
std::optional<std::string> saveRecord(const std::filesystem::path& file, const RunRecord& record);

/// "fell", "lives", "left", "on".
const char* endKindName(app::RunEndKind kind);

} // namespace tolvex::replay
