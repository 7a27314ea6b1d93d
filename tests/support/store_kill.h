#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::testing {

/// What the saver stores in its n-th save: the seven keys of the game's store, each derived from
/// n, so that a store mixing two saves shows.
nlohmann::json saveContent(std::int64_t n);
/// The n whose save `content` is, or nothing when it is none of them.
std::optional<std::int64_t> saveNumberOf(const nlohmann::json& content);

/// The outcome of a kill loop.
struct KillLoopResult {
    int kills = 0;                     // saver processes killed with SIGKILL
    std::int64_t acknowledged = 0;     // saves the saver reported done, over all rounds
    int inFlight = 0;                  // restarts that found the save that was under way at the kill
    int invalidLoads = 0;              // restarts that found a store that is none of the saves
    int lostSaves = 0;                 // restarts that found less than the last acknowledged save
    std::vector<std::string> problems; // the first few, in words
};

/// Starts `saver` on the data folder `dir` again and again; each time it saves as fast as it can,
/// telling every finished save on its standard output, and is killed with SIGKILL after 0 to 2 of
/// its saves (drawn at random) and a random 0 to `maxDelayMicroseconds` more. After each kill the store must
/// load to the last acknowledged save or the one after it (under way at the kill), whole, with no file taken
/// for damaged, and its copy must be whole too.
/// With `savers` above one, that many start at once on the folder each round: one keeps it and saves,
/// the others are refused at their first save (exit 1), and never two save in one round.
KillLoopResult runKillLoop(const std::filesystem::path& saver, const std::filesystem::path& dir, int kills,
                           std::uint64_t seed, int maxDelayMicroseconds, int savers = 1);

} // namespace tolvex::testing
