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

Routed route(http::verb method, std::string_view target) {
    return routeRequest(RequestHead{method, target});
}

TEST(RequestRouter, AGoodRequestBecomesASubmission) {
    const Routed routed = route(http::verb::get, "/Vendrakoli.aspx" + kQuery);
    EXPECT_EQ(routed.route, Route::submit);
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
        const Routed routed = route(c.method, c.target);
        EXPECT_FALSE(routed.submission.has_value()) << c.target;
        EXPECT_FALSE(routed.reply.close) << c.target;
        expectRefusal(routed.reply, c.status, c.reason);
    }
}

TEST(RequestRouter, HostFieldsAndTransferEncodings) {
    const std::string target = "/Vendrakoli.aspx" + kQuery;
    struct Case {
        unsigned version;
        std::size_t hostFields;
        bool transferEncoding;
        unsigned status; // 0: stored
        std::string reason;
        bool close;
    };
    const Case cases[] = {
        {11, 1, false, 0, "", false},
        {11, 0, false, 400, "missing Host header", false},
        {11, 2, false, 400, "repeated Host header", false},
        {10, 0, false, 0, "", false},
        {10, 2, false, 400, "repeated Host header", false},
        // An empty chunked body is still a body, and its framing can't be trusted either.
        {11, 1, true, 400, "request body not allowed", true},
        {10, 0, true, 400, "request body not allowed", true},
    };
    for (const Case& c : cases) {
        const Routed routed =
            routeRequest(RequestHead{http::verb::get, target, c.version, c.hostFields, c.transferEncoding});
        SCOPED_TRACE(std::to_string(c.version) + " hosts " + std::to_string(c.hostFields));
        if (c.status == 0) {
            EXPECT_TRUE(routed.submission.has_value());
            continue;
        }
        EXPECT_FALSE(routed.submission.has_value());
        EXPECT_EQ(routed.reply.close, c.close);
        expectRefusal(routed.reply, c.status, c.reason);
    }
}

TEST(RequestRouter, APreflightForTheGamesPageIsAnsweredWithoutABody) {
    const Routed preflight = route(http::verb::options, "/Vendrakoli.aspx");
    EXPECT_EQ(preflight.route, Route::answer);
    EXPECT_TRUE(preflight.reply.preflight);
    EXPECT_EQ(preflight.reply.status, 204u);
    EXPECT_TRUE(preflight.reply.body.empty());
    EXPECT_EQ(route(http::verb::options, "/elsewhere").reply.status, 404u);
}

TEST(RequestRouter, AllowedOrigins) {
    const std::vector<std::string> any = {"*"};
    const std::vector<std::string> two = {"https://play.example", "http://localhost:8000"};
    struct Case {
        const std::vector<std::string>& allowed;
        std::string origin;
        std::optional<std::string> told;
    };
    const Case cases[] = {
        {any, "https://elsewhere.example", "*"},
        {any, "", "*"},
        {two, "https://play.example", "https://play.example"},
        {two, "http://localhost:8000", "http://localhost:8000"},
        {two, "https://play.example.evil", std::nullopt},
        {two, "http://play.example", std::nullopt},
        {two, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allowedOrigin(c.allowed, c.origin), c.told) << c.origin;
    }
    for (const std::string_view good : {"*", "https://play.example", "http://[::1]:8000", "http://a:1"}) {
        EXPECT_TRUE(isOrigin(good)) << good;
    }
    for (const std::string_view bad : {"", "play.example", "https://", "https://a/b", "https://a\r\nX: y",
                                       "https://a, https://b", "://a"}) {
        EXPECT_FALSE(isOrigin(bad)) << bad;
    }
}

TEST(RequestRouter, BrokenFramingIsAnsweredThenClosed) {
    const std::pair<http::error, std::pair<unsigned, std::string>> cases[] = {
        {http::error::header_limit, {431, "request header too large"}},
        {http::error::body_limit, {413, "request body too large"}},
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
