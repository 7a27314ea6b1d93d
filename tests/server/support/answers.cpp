#include "support/answers.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "scores/json_reply.h"

namespace tolvex::scores::testing {

Outcome submitAndWait(BatchWriter& writer, Submission submission) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> answer = promise->get_future();
    writer.submit(std::move(submission),
                  [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        throw std::runtime_error("writer did not answer");
    }
    return answer.get();
}

nlohmann::json answerJson(const Outcome& outcome) {
    return nlohmann::json::parse(renderAnswer(*outcome.boardPrefix, outcome.pos));
}

std::vector<std::string> boardRows(const nlohmann::json& answer) {
    std::vector<std::string> rows;
    for (const auto& row : answer.at("scores")) {
        rows.push_back(row.at("playername").get<std::string>() + ":" +
                       std::to_string(row.at("score").get<std::int64_t>()));
    }
    return rows;
}

} // namespace tolvex::scores::testing
