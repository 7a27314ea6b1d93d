#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/verb.hpp>

#include "scores/batch_writer.h"
#include "scores/submission.h"

namespace tolvex::scores {

// The only page the game asks for.
inline constexpr std::string_view kLeaderboardPath = "/Vendrakoli.aspx";

// An HTTP answer, before it meets a socket. Every body is JSON, errors too.
struct Reply {
    unsigned status = 200;
    std::string body;
    // The stream can't be trusted after this (broken framing): answer, then hang up.
    bool close = false;
};

// Either a submission for the writer, or an answer to give at once.
struct Routed {
    std::optional<Submission> submission;
    Reply reply;
};

// Decides what a complete, well-framed request (never with a body) gets.
Routed routeRequest(boost::beast::http::verb method, std::string_view target);

// The answer to a request the HTTP parser refused (too large a header, a body, bad framing).
Reply replyForParseError(const boost::beast::error_code& error);

// The answer once the writer is done with a submission.
Reply replyForOutcome(const Outcome& outcome);

} // namespace tolvex::scores
