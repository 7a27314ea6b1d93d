#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scores/submission.h"

namespace tolvex::scores {

// Undoes the game's form encoding: "+" is a space, %XX is one byte (either hex case).
// Returns nothing when a "%" is not followed by two hex digits.
std::optional<std::string> decodeFormComponent(std::string_view encoded);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The longest start of valid UTF-8 `text` that fits in `maxBytes` without splitting a character.
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);

// A score is decimal digits only (leading zeros allowed), 0..kMaxScore.
std::optional<std::int64_t> parseScore(std::string_view digits);

// Splits a form (`key=value&...`) into the fields named by `keys`, each given at most once, into
// `values` (as many as `keys`), decoded. An empty form, an empty or `=`-less pair, a bad escape, an
// unknown key (so a client's mistake shows instead of being ignored) or a repeated one is refused:
// the reason, or an empty text. Which fields must be there, and how long they may be, is the
// caller's to check.
std::string readFormFields(std::string_view form, std::span<const std::string_view> keys,
                           std::span<std::optional<std::string>> values);

// Either a submission or the reason it was refused.
struct QueryResult {
    std::optional<Submission> submission;
    std::string error;

    bool ok() const { return submission.has_value(); }
};

// Parses the query string (the part after "?") of a leaderboard request.
QueryResult parseSubmissionQuery(std::string_view query);

} // namespace tolvex::scores
