#include "platform/json.h"

namespace tolvex::platform {

std::optional<nlohmann::json> parseJson(std::string_view text) {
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
