#include "scores/request_router.h"

#include <algorithm>

#include <boost/beast/http/error.hpp>

#include "scores/form_query.h"
#include "scores/json_reply.h"

namespace tolvex::scores {

namespace http = boost::beast::http;

namespace {

Routed refuse(unsigned status, std::string_view reason, bool close = false) {
    return Routed{Route::answer, std::nullopt, Reply{status, renderError(reason), close}};
}

} // namespace

Routed refuseMethod(std::string_view methods) {
    Routed routed = refuse(405, "method not allowed");
    routed.reply.methods = methods;
    return routed;
}

Routed preflight(std::string_view methods) {
    Routed routed{Route::answer, std::nullopt, Reply{204, {}, false, true, {}}};
    routed.reply.methods = methods;
    return routed;
}

bool acceptsGzip(std::string_view acceptEncoding) {
    // Enough for what clients send ("gzip", "gzip, deflate, br"); a q=0 refusal is not looked for.
    return acceptEncoding.find("gzip") != std::string_view::npos;
}

Routed tooLarge() {
    return Routed{Route::answer, std::nullopt, Reply{413, renderProblem("request body too large"), true}};
}

// A request that carries a record or a form: its body's limit, before any of it is read.
Routed bodyRoute(const RequestHead& head, Route route, std::size_t limit) {
    Routed routed{route, std::nullopt, Reply{}};
    if (route == Route::proof) {
        if (head.contentEncoding == "gzip") {
            routed.gzipBody = true;
            limit = kMaxProofCompressed;
        } else if (!head.contentEncoding.empty() && head.contentEncoding != "identity") {
            return refuse(400, "unsupported Content-Encoding", true);
        }
    }
    if (head.contentLength && *head.contentLength > limit) {
        return tooLarge();
    }
    routed.bodyLimit = limit;
    return routed;
}

Routed routeProofPath(const RequestHead& head, std::string_view path, std::string_view query) {
    const std::string_view methods = path == kBestRunPath ? "GET, OPTIONS" : "POST, OPTIONS";
    if (head.method == http::verb::options) {
        return preflight(methods);
    }
    if (path == kBestRunPath) {
        if (head.method != http::verb::get) {
            return refuseMethod(methods);
        }
        constexpr std::string_view kRank = "rank=";
        const auto rank = query.starts_with(kRank) ? parseScore(query.substr(kRank.size())) : std::nullopt;
        if (!rank || *rank < 1) {
            return refuse(400, "rank must be a row of the board, from 1");
        }
        Routed routed{Route::bestRun, std::nullopt, Reply{}};
        routed.rank = static_cast<std::size_t>(*rank);
        routed.gzipAnswer = acceptsGzip(head.acceptEncoding);
        return routed;
    }
    if (head.method != http::verb::post) {
        return refuseMethod(methods);
    }
    if (path == kTicketsPath) {
        return bodyRoute(head, Route::ticket, kMaxTicketBody);
    }
    auto parsed = parseProofQuery(query);
    if (!parsed.value) {
        // The record is left unread: hang up after the answer.
        return refuse(400, parsed.error, true);
    }
    Routed routed = bodyRoute(head, Route::proof, kMaxProofRecord);
    if (routed.route == Route::proof) {
        routed.proof = std::move(parsed.value);
    }
    return routed;
}

Routed routeRequest(const RequestHead& head) {
    const std::size_t question = head.target.find('?');
    const std::string_view path = head.target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : head.target.substr(question + 1);
    // Only a ticket or a proof carries a body; any other body's framing can't be trusted.
    const bool takesBody = head.method == http::verb::post && (path == kTicketsPath || path == kRunsPath);
    if (!takesBody && (head.transferEncoding || head.contentLength.value_or(0) > 0)) {
        return refuse(400, "request body not allowed", true);
    }
    // Without exactly one Host an HTTP/1.1 request is malformed, and a proxy and this service could
    // disagree about whom it was for. HTTP/1.0 clients may leave it out. A body sent with it is left
    // unread, so the connection is closed after the answer.
    if (head.hostFields > 1) {
        return refuse(400, "repeated Host header", takesBody);
    }
    if (head.hostFields == 0 && head.version >= 11) {
        return refuse(400, "missing Host header", takesBody);
    }
    if (path == kTicketsPath || path == kRunsPath || path == kBestRunPath) {
        return routeProofPath(head, path, query);
    }
    if (path == kHealthPath || path == kMetricsPath) {
        if (head.method != http::verb::get) {
            return refuse(405, "method not allowed");
        }
        return Routed{path == kHealthPath ? Route::health : Route::metrics, std::nullopt, Reply{}};
    }
    if (path != kLeaderboardPath) {
        return refuse(404, "not found");
    }
    if (head.method == http::verb::options) {
        return preflight("GET, OPTIONS");
    }
    if (head.method != http::verb::get) {
        return refuse(405, "method not allowed");
    }
    QueryResult parsed = parseSubmissionQuery(query);
    if (!parsed.ok()) {
        return refuse(400, parsed.error);
    }
    return Routed{Route::submit, std::move(parsed.submission), Reply{}};
}

ProofBody readProofBody(std::string body, bool gzip) {
    ProofBody out;
    if (gzip) {
        Inflated inflated = inflateGzip(body, kMaxProofRecord);
        if (inflated.tooLarge) {
            out.refusal = tooLarge().reply;
            return out;
        }
        if (!inflated.bytes) {
            out.refusal = Reply{400, renderProblem("body is not gzip"), false};
            return out;
        }
        body = std::move(*inflated.bytes);
    } else if (body.size() > kMaxProofRecord) {
        // The reader stopped at the limit already; this only keeps the rule in one place.
        out.refusal = tooLarge().reply;
        return out;
    }
    const auto frames = readRecordFrames(body);
    if (frames && *frames > kMaxProofFrames) {
        out.refusal = Reply{413, renderProblem("record longer than twenty minutes"), false};
        return out;
    }
    out.record = std::move(body);
    return out;
}

Reply replyForParseError(const boost::beast::error_code& error) {
    if (error == http::error::header_limit) {
        return Reply{431, renderError("request header too large"), true};
    }
    if (error == http::error::body_limit) {
        // Only a body that may come at all has a limit (one announced too large is refused before).
        return Reply{413, renderError("request body too large"), true};
    }
    if (error == http::error::unexpected_body) {
        return Reply{400, renderError("request body not allowed"), true};
    }
    return Reply{400, renderError("malformed HTTP request"), true};
}

Reply replyForOutcome(const Outcome& outcome) {
    if (!outcome.stored) {
        return Reply{500, renderError("score not stored"), false};
    }
    return Reply{200, renderAnswer(*outcome.boardPrefix, outcome.pos), false};
}

Reply replyForRateLimit() {
    return Reply{429, renderError("too many requests"), false};
}

Reply replyForHealth(bool storeAnswers) {
    return storeAnswers ? Reply{200, R"({"status":"ok"})", false}
                        : Reply{503, R"({"status":"store not answering"})", false};
}

std::optional<std::string> allowedOrigin(std::span<const std::string> allowed,
                                         std::string_view requestOrigin) {
    if (std::find(allowed.begin(), allowed.end(), "*") != allowed.end()) {
        return std::string("*");
    }
    if (!requestOrigin.empty() && std::find(allowed.begin(), allowed.end(), requestOrigin) != allowed.end()) {
        return std::string(requestOrigin);
    }
    return std::nullopt;
}

bool isOrigin(std::string_view text) {
    if (text == "*") {
        return true;
    }
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos || scheme == 0 || scheme + 3 == text.size()) {
        return false;
    }
    const auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    const auto hostChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':' || c == '[' || c == ']';
    };
    const std::string_view name = text.substr(0, scheme);
    const std::string_view host = text.substr(scheme + 3);
    return std::all_of(name.begin(), name.end(), schemeChar) &&
           std::all_of(host.begin(), host.end(), hostChar);
}

} // namespace tolvex::scores
