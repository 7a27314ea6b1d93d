#include "scores/form_query.h"

#include "competition/score_query.h"

#include <algorithm>
#include <array>

namespace tolvex::scores {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

namespace field = competition::score_query;

QueryResult refuse(std::string reason) {
    return QueryResult{std::nullopt, std::move(reason)};
}

} // namespace

std::optional<std::string> decodeFormComponent(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= encoded.size()) {
                return std::nullopt;
            }
            const int hi = hexValue(encoded[i + 1]);
            const int lo = hexValue(encoded[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            // Stray continuation byte, overlong two-byte lead (C0, C1) or a lead past U+10FFFF.
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)) {
            return false;
        }
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::int64_t> parseScore(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checked per digit so a long run of digits cannot overflow.
        if (value > kMaxScore) {
            return std::nullopt;
        }
    }
    return value;
}

std::string readFormFields(std::string_view form, std::span<const std::string_view> keys,
                           std::span<std::optional<std::string>> values) {
    if (form.empty()) {
        return "missing key " + std::string(keys[0]);
    }
    std::size_t start = 0;
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string_view::npos) {
            end = form.size();
        }
        const std::string_view pair = form.substr(start, end - start);
        start = end + 1;

        if (pair.empty()) {
            return "empty parameter";
        }
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            return "parameter without '='";
        }
        const auto key = decodeFormComponent(pair.substr(0, equals));
        auto value = decodeFormComponent(pair.substr(equals + 1));
        if (!key || !value) {
            return "malformed percent escape";
        }
        const auto known = std::find(keys.begin(), keys.end(), *key);
        if (known == keys.end()) {
            return "unknown key";
        }
        auto& slot = values[static_cast<std::size_t>(known - keys.begin())];
        if (slot) {
            return "repeated key " + std::string(*known);
        }
        slot = std::move(*value);
    }
    return {};
}

QueryResult parseSubmissionQuery(std::string_view query) {
    std::array<std::optional<std::string>, field::kFieldCount> values;
    if (std::string error = readFormFields(query, field::kKeys, values); !error.empty()) {
        return refuse(std::move(error));
    }

    for (std::size_t i = 0; i < field::kFieldCount; ++i) {
        if (!values[i]) {
            return refuse("missing key " + std::string(field::kKeys[i]));
        }
        std::string& text = *values[i];
        if (!isValidUtf8(text)) {
            return refuse(std::string(field::kKeys[i]) + " is not valid UTF-8");
        }
        if (text.size() > kMaxTextBytes) {
            // The game lets a player type a name or country of any length: the result still counts,
            // kept to its first whole characters (a phone shows only the first ten bytes anyway).
            if (i != field::kPlayerName && i != field::kCountry) {
                return refuse(std::string(field::kKeys[i]) + " is longer than 64 bytes");
            }
            text.resize(utf8Prefix(text, kMaxTextBytes));
        }
    }

    const auto score = parseScore(*values[field::kScore]);
    if (!score) {
        return refuse("score must be a whole number from 0 to 1000000000");
    }
    // An empty device id would merge every such phone into one row.
    if (values[field::kDeviceId]->empty()) {
        return refuse("deviceid is empty");
    }

    Submission submission;
    submission.application = std::move(*values[field::kApplication]);
    submission.score = *score;
    submission.playerName = std::move(*values[field::kPlayerName]);
    submission.deviceId = std::move(*values[field::kDeviceId]);
    submission.country = std::move(*values[field::kCountry]);
    submission.os = std::move(*values[field::kOs]);
    return QueryResult{std::move(submission), {}};
}

} // namespace tolvex::scores
