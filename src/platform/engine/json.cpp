/*
 * Turns text into a JSON value only if it passes a size check and then a bracket scan, so the scan
 * never runs over more than maxBytes. A failed parse gives an empty result.
 */
#include "platform/engine/json.h"

namespace tolvex::platform {

bool nestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : text) {
        if (inText) {
            if (escaped) {
                // The character after a backslash is skipped whatever it is, so an escaped quote
                // does not end the text.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inText = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inText = true;
            break;
        case '[':
        case '{':
            // The limit itself is allowed: with maxDepth 2, "[[" passes and the third bracket of
            // "[[[" ends the scan.
            if (++depth > maxDepth) {
                return true;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::optional<nlohmann::json> parseJson(std::string_view text, JsonLimits limits) {
    if (text.size() > limits.maxBytes || nestsDeeperThan(text, limits.maxDepth)) {
        return std::nullopt;
    }
    try {
        auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) {
            return std::nullopt;
        }
        return doc;
    } catch (const nlohmann::json::exception&) {
        // Parsing itself does not throw here; this keeps any other decoding error a plain "nothing".
        return std::nullopt;
    }
}

} // namespace tolvex::platform
