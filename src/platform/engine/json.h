#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvex::platform {

/// How much of a document from outside the game (a file on disk, an answer from the network) is
/// decoded at all. Deeper or larger documents are refused before parsing, so nothing that works on
/// the decoded value later (copying, comparing, writing it out) can run out of stack.
struct JsonLimits {
    std::size_t maxBytes = std::size_t{1} << 20;
    int maxDepth = 64;
};

/// Parses a JSON document without throwing: a document that cannot be decoded, or that is larger
/// or nested deeper than `limits` allow, gives nothing.
std::optional<nlohmann::json> parseJson(std::string_view text, JsonLimits limits = {});

/// Whether the lists and objects of `text` nest deeper than `maxDepth`; counts brackets outside
/// texts, in one pass and without recursion. Meant for text that is then parsed anyway.
bool nestsDeeperThan(std::string_view text, int maxDepth);

} // namespace tolvex::platform
