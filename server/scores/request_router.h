#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/verb.hpp>

#include "scores/batch_writer.h"
#include "scores/proof_request.h"
#include "scores/submission.h"

namespace tolvex::scores {

// The only page the game asks for.
inline constexpr std::string_view kLeaderboardPath = "/Vendrakoli.aspx";
// For load balancers and monitoring.
inline constexpr std::string_view kHealthPath = "/healthz";
inline constexpr std::string_view kMetricsPath = "/metrics";
// The proven board's requests.
inline constexpr std::string_view kTicketsPath = "/tickets";
inline constexpr std::string_view kRunsPath = "/runs";
inline constexpr std::string_view kBestRunPath = "/runs/best";

// An HTTP answer, before it meets a socket. Every body is JSON, errors too, but for the metrics page.
struct Reply {
    unsigned status = 200;
    std::string body;
    // The stream can't be trusted after this (broken framing): answer, then hang up.
    bool close = false;
    // The answer to a browser's pre-flight: no body, and the methods a page on another origin may use.
    bool preflight = false;
    std::string contentType = "application/json";
    // What a 405 and a pre-flight say the path takes.
    std::string_view methods = "GET, OPTIONS";
    // "gzip" for a compressed body, else empty.
    std::string contentEncoding;
};

// What the HTTP front has to do with a request.
enum class Route {
    answer,  // send `reply` as it is
    submit,  // hand `submission` to the writer
    health,  // ask the store whether it answers
    metrics, // render the counters
    ticket,  // read the body (at most bodyLimit), then issue a ticket
    proof,   // read the body (at most bodyLimit, inflated if gzip), then check the proof
    bestRun  // send the proven record behind row `rank`
};

struct Routed {
    Route route = Route::answer;
    std::optional<Submission> submission;
    Reply reply;
    std::optional<ProofAsk> proof;
    std::size_t bodyLimit = 0;
    bool gzipBody = false;
    std::size_t rank = 0;
    bool gzipAnswer = false;
};

// The parts of a complete, well-framed request that decide its answer.
struct RequestHead {
    boost::beast::http::verb method = boost::beast::http::verb::get;
    std::string_view target;
    // 10 for HTTP/1.0, 11 for HTTP/1.1.
    unsigned version = 11;
    std::size_t hostFields = 1;
    // Any Transfer-Encoding: a chunked body, even an empty one, is still a body.
    bool transferEncoding = false;
    // The Content-Length, when one was given.
    std::optional<std::uint64_t> contentLength;
    std::string_view contentEncoding;
    std::string_view acceptEncoding;
};

Routed routeRequest(const RequestHead& head);

// The answer to a request the HTTP parser refused (too large a header, a body, bad framing).
Reply replyForParseError(const boost::beast::error_code& error);

// The answer once the writer is done with a submission.
Reply replyForOutcome(const Outcome& outcome);

// Whether a proof's body, as it was read, fits the limits once inflated: the record, or the refusal.
struct ProofBody {
    std::optional<std::string> record;
    Reply refusal;
};
ProofBody readProofBody(std::string body, bool gzip);

// The answer to a client over its rate limit.
Reply replyForRateLimit();

// /healthz: 200 when the store answers, else 503 (a balancer then sends players elsewhere).
Reply replyForHealth(bool storeAnswers);

// What a browser is told in Access-Control-Allow-Origin: "*" when any origin may read the answers,
// else the request's own Origin when it is one of `allowed`, else nothing (the browser then keeps
// the answer from the page).
std::optional<std::string> allowedOrigin(std::span<const std::string> allowed,
                                         std::string_view requestOrigin);

// Whether `text` can be given to --allow-origin: "*" or scheme://host[:port], nothing after.
bool isOrigin(std::string_view text);

} // namespace tolvex::scores
