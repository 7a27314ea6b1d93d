#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tolvex::platform {

/// Parses a JSON document without throwing: a document that cannot be decoded gives nothing.
std::optional<nlohmann::json> parseJson(std::string_view text);

} // namespace tolvex::platform
