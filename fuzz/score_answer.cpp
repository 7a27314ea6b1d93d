// The score service's answer as the leaderboard reads it, on any body a server can send.
#include "competition/score_exchange.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto answer = tolvex::competition::decodeLeaderboard(body);
    // Either a board or the reason there is none.
    if (answer.board.has_value() == !answer.problem.empty()) {
        std::abort();
    }
    return 0;
}
