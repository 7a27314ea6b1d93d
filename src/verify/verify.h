#pragma once

#include "replay/run_record.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvex::replay {

/// How a recorded run, played to its end with the game's own rules, ended against its record.
struct Verdict {
    enum class Kind {
        Matched, ///< it ended exactly as its `end` line says (frame, kind, distance bits, award)
        Damaged, ///< the text is no sound record (parse or checksum)
        Differed ///< it parsed, but the replay does not end as the record says, or does not end
    };
    Kind kind = Kind::Damaged;
    /// The parsed record, whenever it parsed.
    std::optional<RunRecord> record;
    /// Why it was not Matched, in the words of `--replay`.
    std::string reason;
};

/// Plays the record from its start to its end on a game of its own: no window, no sound, no file
/// read or written, nothing shared with any other game, so several threads may verify at once. A
/// record that ends `on` (still going) never matches: only a finished run has a final award.
Verdict verify(std::string_view recordText);

/// A picture's natural size, as its file gives it: what the verifier's games measure the course and
/// the buttons by instead of reading the files (tests check the table against them).
struct PictureSize {
    std::string_view asset;
    int w = 0, h = 0;
};
std::span<const PictureSize> pictureSizes();

} // namespace tolvex::replay
