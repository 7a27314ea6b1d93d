#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "scores/submission.h"

namespace tolvex::scores::testing {

// The request target the game sends for this submission.
std::string gameTarget(const Submission& submission);

// A run of `score` by the player on `device` (named "Runner <device>", from Peru, on Android).
inline Submission runnerSubmission(const std::string& device, std::int64_t score) {
    return Submission{"tolvex", score, "Runner " + device, device, "Peru", "Android"};
}

// A bare GET as the game's HTTP client sends it.
std::string getRequest(std::string_view target);

struct HttpAnswer {
    unsigned status = 0;
    std::string contentType;
    std::string body;
    bool keepAlive = false;
    // Every header by its name in lower case (the last one when repeated).
    std::map<std::string, std::string> headers;

    std::string header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A plain blocking socket to 127.0.0.1 where every wait has a deadline, so a broken server fails
// the test instead of hanging it.
class LoopbackClient {
public:
    // `from`: a source address in 127.0.0.0/8 to connect from, standing for another client.
    explicit LoopbackClient(std::uint16_t port, const char* from = nullptr);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void send(std::string_view bytes);

    // One response; nothing when the server hung up or the deadline passed first.
    std::optional<HttpAnswer> receive(std::chrono::milliseconds deadline = std::chrono::seconds(5));

    // Whether the server closes the connection (end of stream or reset) within the deadline.
    bool closedWithin(std::chrono::milliseconds deadline);

    // send + receive.
    std::optional<HttpAnswer> get(std::string_view target);

private:
    // Waits until the socket has data or its end to read; false when `until` passes first.
    bool waitReadable(std::chrono::steady_clock::time_point until);
    // Waits for bytes; false on deadline, end of stream or error.
    bool readMore(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string pending_;
};

} // namespace tolvex::scores::testing
