#pragma once

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scores/batch_writer.h"

namespace tolvex::scores::testing {

// Submits and waits (bounded) for the writer's answer; a hang fails instead of blocking the suite.
Outcome submitAndWait(BatchWriter& writer, Submission submission);

// The answer body the game would get for this outcome, parsed.
nlohmann::json answerJson(const Outcome& outcome);

// "name:score" for every row of a parsed answer, in rank order.
std::vector<std::string> boardRows(const nlohmann::json& answer);

} // namespace tolvex::scores::testing
