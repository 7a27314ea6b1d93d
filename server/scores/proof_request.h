#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::scores {

// The proof's limits: a body over these is refused (413) before any of it is kept.
inline constexpr std::size_t kMaxProofCompressed = 256 * 1024;
inline constexpr std::size_t kMaxProofRecord = 1024 * 1024;
// Twenty minutes of frames: no proof is longer.
inline constexpr std::int64_t kMaxProofFrames = 36'000;
// A ticket request is two short fields.
inline constexpr std::size_t kMaxTicketBody = 1024;

// The 32 lowercase hexadecimal digits of a ticket id.
inline constexpr std::size_t kTicketIdLength = 32;

// A ticket request's form body: deviceid=D&version=V.
struct TicketAsk {
    std::string deviceId;
    std::string version;
};

// A proof's query: deviceid=D&ticket=T&version=V.
struct ProofAsk {
    std::string deviceId;
    std::string ticket;
    std::string version;
};

// Either the fields or why they were refused (400).
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string error;
};

Parsed<TicketAsk> parseTicketForm(std::string_view body);
Parsed<ProofAsk> parseProofQuery(std::string_view query);

// What a gzip body inflates to, at most `limit` bytes: nothing when it is not gzip (or is damaged),
// `tooLarge` when it inflates past the limit (then nothing more was inflated).
struct Inflated {
    std::optional<std::string> bytes;
    bool tooLarge = false;
};
Inflated inflateGzip(std::string_view body, std::size_t limit);

// The bytes gzip-compressed, for an answer to a client that accepts gzip.
std::string gzipBytes(std::string_view bytes);

// The head of a record as the proof's checks read it before the whole record is parsed: its
// `scene` and `seed` lines (the second and third). Nothing when they are not there as such.
struct RecordHead {
    std::string scene;
    std::uint64_t seed = 0;
};
std::optional<RecordHead> readRecordHead(std::string_view record);

// The frames a record says its run lasted, from its `end` line (the one before the checksum), so a
// run too long to verify is refused before anything else; nothing when there is no such line.
std::optional<std::int64_t> readRecordFrames(std::string_view record);

} // namespace tolvex::scores
