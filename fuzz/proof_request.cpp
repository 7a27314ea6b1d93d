// A proof as the service reads it, from any bytes a client can send: the query line, then the body
// (gzip when the first byte of the input is odd). Nothing crashes, and whatever the record parser
// takes, the service's quick look at its head and end saw the same: the same scene, seed and length,
// so a check made before the full parse never lets through what the parse would refuse.
#include "scores/proof_request.h"
#include "replay/run_record.h"
#include "scores/request_router.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    if (size == 0) {
        return 0;
    }
    const bool gzip = (data[0] & 1) != 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t lineEnd = raw.find('\n');
    const std::string_view query = raw.substr(0, lineEnd);
    const std::string_view body =
        lineEnd == std::string_view::npos ? std::string_view() : raw.substr(lineEnd + 1);

    const auto ask = scores::parseProofQuery(query);
    if (ask.value &&
        (ask.value->deviceId.empty() || ask.value->ticket.empty() || ask.value->version.empty())) {
        std::abort();
    }
    (void)scores::parseTicketForm(query);

    const scores::ProofBody proof = scores::readProofBody(std::string(body), gzip);
    if (!proof.record) {
        return 0;
    }
    const std::string& text = *proof.record;
    const auto read = replay::readRecord(text);
    if (!read.record) {
        return 0;
    }
    const auto head = scores::readRecordHead(text);
    const auto frames = scores::readRecordFrames(text);
    const replay::RunRecord& r = *read.record;
    if (!head || head->scene != r.start.scene || head->seed != r.start.seed || !frames ||
        *frames != r.end.frame - r.start.frame || *frames > scores::kMaxProofFrames) {
        std::abort();
    }
    // What it writes back reads the same.
    if (replay::writeRecord(*replay::readRecord(replay::writeRecord(r)).record) != replay::writeRecord(r)) {
        std::abort();
    }
    return 0;
}
