#include "scores/request_router.h"

#include <boost/beast/http/error.hpp>

#include "scores/form_query.h"
#include "scores/json_reply.h"

namespace tolvex::scores {

namespace http = boost::beast::http;

namespace {

Routed refuse(unsigned status, std::string_view reason) {
    return Routed{std::nullopt, Reply{status, renderError(reason), false}};
}

} // namespace

Routed routeRequest(http::verb method, std::string_view target) {
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    if (path != kLeaderboardPath) {
        return refuse(404, "not found");
    }
    if (method != http::verb::get) {
        return refuse(405, "method not allowed");
    }
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    QueryResult parsed = parseSubmissionQuery(query);
    if (!parsed.ok()) {
        return refuse(400, parsed.error);
    }
    return Routed{std::move(parsed.submission), Reply{}};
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

} // namespace tolvex::scores
