#include "scores/proof_request.h"

#include <array>
#include <charconv>

#include <zlib.h>

#include "scores/form_query.h"
#include "scores/submission.h"

namespace tolvex::scores {

namespace {

// The form's named fields, each there exactly once, not empty, valid UTF-8 of at most 64 bytes.
template <std::size_t N>
std::string readFields(std::string_view form, const std::array<std::string_view, N>& names,
                       std::array<std::optional<std::string>, N>& values) {
    if (std::string error = readFormFields(form, names, values); !error.empty()) {
        return error;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!values[i] || values[i]->empty()) {
            return "missing key " + std::string(names[i]);
        }
        if (values[i]->size() > kMaxTextBytes || !isValidUtf8(*values[i])) {
            return std::string(names[i]) + " is longer than 64 bytes or not UTF-8";
        }
    }
    return {};
}

} // namespace

Parsed<TicketAsk> parseTicketForm(std::string_view body) {
    constexpr std::array<std::string_view, 2> kNames = {"deviceid", "version"};
    std::array<std::optional<std::string>, 2> values;
    std::string error = readFields(body, kNames, values);
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    return {TicketAsk{std::move(*values[0]), std::move(*values[1])}, {}};
}

Parsed<ProofAsk> parseProofQuery(std::string_view query) {
    constexpr std::array<std::string_view, 3> kNames = {"deviceid", "ticket", "version"};
    std::array<std::optional<std::string>, 3> values;
    std::string error = readFields(query, kNames, values);
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    // Any other text cannot name a ticket: it is unknown, as a well-formed id no one issued is.
    return {ProofAsk{std::move(*values[0]), std::move(*values[1]), std::move(*values[2])}, {}};
}

Inflated inflateGzip(std::string_view body, std::size_t limit) {
    Inflated out;
    z_stream z{};
    // 16 + 15: a gzip wrapper only, and the largest window.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return out;
    }
    std::string bytes;
    std::array<char, 16 * 1024> chunk{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            break;
        }
        const std::size_t made = chunk.size() - z.avail_out;
        if (bytes.size() + made > limit) {
            out.tooLarge = true;
            break;
        }
        bytes.append(chunk.data(), made);
        if (rc == Z_OK && made == 0 && z.avail_in == 0) {
            // The stream stops before its end: cut short.
            break;
        }
    }
    // One gzip member and nothing after it.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (whole && !out.tooLarge) {
        out.bytes = std::move(bytes);
    }
    return out;
}

std::string gzipBytes(std::string_view bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

std::optional<RecordHead> readRecordHead(std::string_view record) {
    const auto line = [&](std::size_t& at) -> std::optional<std::string_view> {
        const std::size_t end = record.find('\n', at);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view text = record.substr(at, end - at);
        at = end + 1;
        return text;
    };
    std::size_t at = 0;
    const auto first = line(at);
    const auto scene = first ? line(at) : std::nullopt;
    const auto seed = scene ? line(at) : std::nullopt;
    constexpr std::string_view kScene = "scene ", kSeed = "seed ";
    if (!seed || !scene->starts_with(kScene) || !seed->starts_with(kSeed)) {
        return std::nullopt;
    }
    RecordHead head;
    head.scene = std::string(scene->substr(kScene.size()));
    const std::string_view digits = seed->substr(kSeed.size());
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), head.seed);
    if (digits.empty() || read.ec != std::errc() || read.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return head;
}

std::optional<std::int64_t> readRecordFrames(std::string_view record) {
    if (record.size() < 2 || record.back() != '\n') {
        return std::nullopt;
    }
    const std::size_t checkStart = record.rfind('\n', record.size() - 2);
    if (checkStart == std::string_view::npos || checkStart == 0) {
        return std::nullopt;
    }
    const std::size_t endStart = record.rfind('\n', checkStart - 1);
    const std::string_view line =
        record.substr(endStart == std::string_view::npos ? 0 : endStart + 1,
                      checkStart - (endStart == std::string_view::npos ? 0 : endStart + 1));
    constexpr std::string_view kEnd = "end ";
    if (!line.starts_with(kEnd)) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(kEnd.size());
    std::int64_t frames = 0;
    const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), frames);
    if (read.ec != std::errc() || read.ptr == rest.data() ||
        (read.ptr != rest.data() + rest.size() && *read.ptr != ' ')) {
        return std::nullopt;
    }
    return frames;
}

} // namespace tolvex::scores
