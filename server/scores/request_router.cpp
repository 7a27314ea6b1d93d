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

Routed routeRequest(const RequestHead& head) {
    if (head.transferEncoding) {
        return refuse(400, "request body not allowed", true);
    }
    // Without exactly one Host an HTTP/1.1 request is malformed, and a proxy and this service could
    // disagree about whom it was for. HTTP/1.0 clients may leave it out.
    if (head.hostFields > 1) {
        return refuse(400, "repeated Host header");
    }
    if (head.hostFields == 0 && head.version >= 11) {
        return refuse(400, "missing Host header");
    }
    const std::size_t question = head.target.find('?');
    const std::string_view path = head.target.substr(0, question);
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
        return Routed{Route::answer, std::nullopt, Reply{204, {}, false, true, {}}};
    }
    if (head.method != http::verb::get) {
        return refuse(405, "method not allowed");
    }
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : head.target.substr(question + 1);
    QueryResult parsed = parseSubmissionQuery(query);
    if (!parsed.ok()) {
        return refuse(400, parsed.error);
    }
    return Routed{Route::submit, std::move(parsed.submission), Reply{}};
}

Reply replyForParseError(const boost::beast::error_code& error) {
    if (error == http::error::header_limit) {
        return Reply{431, renderError("request header too large"), true};
    }
    if (error == http::error::body_limit || error == http::error::unexpected_body) {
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
