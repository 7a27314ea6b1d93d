// The form encoder on any text: only letters, digits, '+' and %XX (upper-case) come out, and the
// score service's own decoder gives back the text with every line feed as CR LF.
#include "competition/score_query.h"
#include "scores/form_query.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string encoded = tolvex::competition::url_encode(text);
    for (const char c : encoded) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '+' || c == '%';
        if (!kept) {
            std::abort();
        }
    }
    std::string expected;
    for (const char c : text) {
        if (c == '\n') {
            expected += '\r';
        }
        expected += c;
    }
    if (tolvex::scores::decodeFormComponent(encoded) != expected) {
        std::abort();
    }
    return 0;
}
