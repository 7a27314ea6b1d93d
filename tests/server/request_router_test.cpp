#include <gtest/gtest.h>

#include <boost/beast/http/error.hpp>
#include <nlohmann/json.hpp>

#include "scores/json_reply.h"
#include "scores/request_router.h"

namespace tolvex::scores {
namespace {

namespace http = boost::beast::http;

const std::string kQuery =
    "?application=tolvex&score=42&playername=John&deviceid=playerid&country=U%2ES%2EA%2E&os=Android";

void expectRefusal(const Reply& reply, unsigned status, const std::string& reason) {
    EXPECT_EQ(reply.status, status);
    const auto body = nlohmann::json::parse(reply.body);
    // The game reads any answer as a board: a refusal must still be an (empty) one.
    EXPECT_EQ(body, nlohmann::json({{"scores", nlohmann::json::array()}, {"pos", 0}, {"error", reason}}));
}

TEST(RequestRouter, AGoodRequestBecomesASubmission) {
    const Routed routed = routeRequest(http::verb::get, "/Vendrakoli.aspx" + kQuery);
    ASSERT_TRUE(routed.submission.has_value());
    EXPECT_EQ(routed.submission->score, 42);
    EXPECT_EQ(routed.submission->country, "U.S.A.");
}

TEST(RequestRouter, RefusesWrongPathsMethodsAndQueries) {
    struct Case {
        http::verb method;
        std::string target;
        unsigned status;
        std::string reason;
    };
    const Case cases[] = {
        {http::verb::get, "/" + kQuery, 404, "not found"},
        {http::verb::get, "/vendrakoli.aspx" + kQuery, 404, "not found"},
        {http::verb::get, "/Vendrakoli.aspx/" + kQuery, 404, "not found"},
        {http::verb::get, "http://scores/Vendrakoli.aspx" + kQuery, 404, "not found"},
        {http::verb::post, "/Vendrakoli.aspx" + kQuery, 405, "method not allowed"},
        {http::verb::head, "/Vendrakoli.aspx" + kQuery, 405, "method not allowed"},
        {http::verb::put, "/elsewhere", 404, "not found"},
        {http::verb::get, "/Vendrakoli.aspx", 400, "missing key application"},
        {http::verb::get, "/Vendrakoli.aspx?", 400, "missing key application"},
        {http::verb::get, "/Vendrakoli.aspx" + kQuery + "&os=iOS", 400, "repeated key os"},
    };
    for (const Case& c : cases) {
        const Routed routed = routeRequest(c.method, c.target);
        EXPECT_FALSE(routed.submission.has_value()) << c.target;
        EXPECT_FALSE(routed.reply.close) << c.target;
        expectRefusal(routed.reply, c.status, c.reason);
    }
}

TEST(RequestRouter, BrokenFramingIsAnsweredThenClosed) {
    const std::pair<http::error, std::pair<unsigned, std::string>> cases[] = {
        {http::error::header_limit, {431, "request header too large"}},
        {http::error::body_limit, {400, "request body not allowed"}},
        {http::error::unexpected_body, {400, "request body not allowed"}},
        {http::error::bad_method, {400, "malformed HTTP request"}},
        {http::error::bad_version, {400, "malformed HTTP request"}},
    };
    for (const auto& [error, expected] : cases) {
        const Reply reply = replyForParseError(http::make_error_code(error));
        EXPECT_TRUE(reply.close);
        expectRefusal(reply, expected.first, expected.second);
    }
}

TEST(RequestRouter, OutcomesBecomeBoardsOrAServerError) {
    auto board = std::make_shared<const std::string>(renderBoardPrefix({{"d", "Ann", "Peru", 7, 1}}));
    const Reply ok = replyForOutcome(Outcome{true, board, 1});
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(ok.body).at("pos"), 1);
    expectRefusal(replyForOutcome(Outcome{false, board, 0}), 500, "score not stored");
}

} // namespace
} // namespace tolvex::scores
