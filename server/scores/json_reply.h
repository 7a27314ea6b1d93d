#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scores/leaderboard.h"

namespace tolvex::scores {

// Appends `text` (valid UTF-8) as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// The shared start of every answer for one board: `{"scores":[...]`, without the closing brace,
// so a batch renders the board once and each sender only adds its own "pos".
std::string renderBoardPrefix(const std::vector<BoardEntry>& rows);

// A full answer: the board prefix plus `,"pos":N}`.
std::string renderAnswer(std::string_view boardPrefix, int pos);

// What a refused request gets: an empty board (so the game shows one) and the reason.
std::string renderError(std::string_view reason);

// What a refused ticket or proof request gets when no proof reason applies: `{"error":"..."}`.
std::string renderProblem(std::string_view reason);

} // namespace tolvex::scores
