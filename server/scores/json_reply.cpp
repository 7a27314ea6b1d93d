#include "scores/json_reply.h"

namespace tolvex::scores {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out.push_back(kHex[(c >> 4) & 0xF]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::string renderBoardPrefix(const std::vector<BoardEntry>& rows) {
    std::string out;
    out.reserve(32 + rows.size() * 96);
    out += "{\"scores\":[";
    bool first = true;
    for (const BoardEntry& row : rows) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        out += "{\"playername\":";
        appendJsonString(out, row.playerName);
        out += ",\"country\":";
        appendJsonString(out, row.country);
        out += ",\"score\":";
        out += std::to_string(row.score);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::string renderAnswer(std::string_view boardPrefix, int pos) {
    std::string out;
    out.reserve(boardPrefix.size() + 16);
    out += boardPrefix;
    out += ",\"pos\":";
    out += std::to_string(pos);
    out.push_back('}');
    return out;
}

std::string renderError(std::string_view reason) {
    std::string out = "{\"scores\":[],\"pos\":0,\"error\":";
    appendJsonString(out, reason);
    out.push_back('}');
    return out;
}

std::string renderProblem(std::string_view reason) {
    std::string out = R"({"error":)";
    appendJsonString(out, reason);
    out.append("}");
    return out;
}

} // namespace tolvex::scores
