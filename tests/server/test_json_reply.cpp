#include <gtest/gtest.h>

#include "scores/json_reply.h"

namespace tolvex::scores {
namespace {

TEST(JsonReply, EscapesWhatAPlayerNameMayHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"John", R"("John")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"two\r\nlines", R"("two\r\nlines")"},
        {"tab\there", R"("tab\there")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"\x1f", R"("\u001f")"},
        {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8f\x83", "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8f\x83\""}, // UTF-8 as is
        {"</script>", R"("</script>")"},
    };
    for (const auto& [text, json] : cases) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out, json);
    }
}

TEST(JsonReply, AnswerHasTheShapeTheGameReads) {
    const std::vector<BoardEntry> rows = {{"d1", "Ann", "France", 900, 1}, {"d2", "Bo", "U.S.A.", 10, 2}};
    EXPECT_EQ(renderAnswer(renderBoardPrefix(rows), 2),
              R"({"scores":[{"playername":"Ann","country":"France","score":900},)"
              R"({"playername":"Bo","country":"U.S.A.","score":10}],"pos":2})");
    EXPECT_EQ(renderAnswer(renderBoardPrefix({}), 0), R"({"scores":[],"pos":0})");
    EXPECT_EQ(renderError("missing key os"), R"({"scores":[],"pos":0,"error":"missing key os"})");
}

} // namespace
} // namespace tolvex::scores
