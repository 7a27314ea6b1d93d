// The score exchange end to end on any result, name, country and device: the query the game builds
// is read by the score service's own parser as the same values (each line feed as CR LF, a long name
// or country cut to its first whole characters), and it is refused only for what the service does
// not take: text that is not UTF-8, a device id over 64 bytes, a score above the highest a run reaches.
#include "app/catalogue.h"
#include "competition/score_exchange.h"
#include "scores/form_query.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tolvex;

std::string withCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    competition::ScoreEntry entry;
    entry.score = input.ConsumeIntegralInRange<std::int64_t>(0, 2 * scores::kMaxScore);
    entry.playername = input.ConsumeRandomLengthString(200);
    entry.country = input.ConsumeRandomLengthString(200);
    const std::string deviceId = input.ConsumeRemainingBytesAsString();

    const auto parsed = scores::parseSubmissionQuery(competition::scoreQuery(entry, deviceId));

    // What the service must read: the game's stand-ins for empty values, each line feed as CR LF.
    const bool named = !entry.playername.empty();
    const std::int64_t score = named ? entry.score : 0;
    const std::string name = withCrLf(named ? entry.playername : "John");
    const std::string country = withCrLf(entry.country.empty() ? "U.S.A." : entry.country);
    const std::string device = withCrLf(deviceId.empty() ? "playerid" : deviceId);
    const bool takes = scores::isValidUtf8(name) && scores::isValidUtf8(country) &&
                       scores::isValidUtf8(device) && device.size() <= scores::kMaxTextBytes &&
                       score <= scores::kMaxScore;
    check(parsed.ok() == takes);
    if (!parsed.ok()) {
        return 0;
    }
    const auto& identity = app::catalogue::stats[0];
    const scores::Submission& got = *parsed.submission;
    check(got.application == identity.appname && got.os == identity.os);
    check(got.score == score && got.deviceId == device);
    check(got.playerName == name.substr(0, scores::utf8Prefix(name, scores::kMaxTextBytes)));
    check(got.country == country.substr(0, scores::utf8Prefix(country, scores::kMaxTextBytes)));
    return 0;
}
