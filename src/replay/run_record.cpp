#include "replay/run_record.h"

#include "platform/engine/number.h"
#include "platform/engine/store_files.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tolvex::replay {

namespace {

constexpr std::string_view kMagic = "tolvex-run";
// Frames and positions beyond these come from no real run.
constexpr std::int64_t kLastFrame = std::int64_t{1} << 50;
// A day of game time: longer than any run a player or the autoplayer plays.
constexpr std::int64_t kLongestRun = std::int64_t{24} * 3600 * platform::kFramesPerSecond;
constexpr double kFarthest = 1e12;
constexpr float kFarthestTouch = 1e6f;

// FNV-1a over the bytes: enough to tell a damaged or hand-edited file from a sound one.
std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Every number in its exact form: a distance or a touch position reads back to the same bits.
using platform::writeNumber;

std::string hex(std::uint64_t v) {
    char buf[17];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    return std::string(16 - s.size(), '0') + s;
}

// The whole word is one number of the field's type, read as every number a person writes is.
template <class T> bool parse(std::string_view s, T& out) {
    const auto v =
        platform::parseNumber<T>(s, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
    out = v.value_or(T{});
    return v.has_value();
}

// The checksum's sixteen hexadecimal digits.
bool parseHex(std::string_view s, std::uint64_t& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

const char* phaseName(platform::TouchPhase p) {
    switch (p) {
    case platform::TouchPhase::Began:
        return "began";
    case platform::TouchPhase::Moved:
        return "moved";
    case platform::TouchPhase::Ended:
        return "ended";
    case platform::TouchPhase::Cancelled:
        break;
    }
    return "cancelled";
}

std::optional<platform::TouchPhase> phaseNamed(std::string_view s) {
    for (const auto p : {platform::TouchPhase::Began, platform::TouchPhase::Moved,
                         platform::TouchPhase::Ended, platform::TouchPhase::Cancelled}) {
        if (s == phaseName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

constexpr platform::Effect kEffects[] = {platform::Effect::None, platform::Effect::Fade,
                                         platform::Effect::CrossFade, platform::Effect::FlipFade};
constexpr const char* kEffectNames[] = {"none", "fade", "crossfade", "flipfade"};

const char* effectName(platform::Effect e) {
    for (std::size_t i = 0; i < std::size(kEffects); ++i) {
        if (kEffects[i] == e) {
            return kEffectNames[i];
        }
    }
    return "none";
}

std::optional<platform::Effect> effectNamed(std::string_view s) {
    for (std::size_t i = 0; i < std::size(kEffects); ++i) {
        if (s == kEffectNames[i]) {
            return kEffects[i];
        }
    }
    return std::nullopt;
}

std::optional<app::RunEndKind> endKindNamed(std::string_view s) {
    for (const auto k : {app::RunEndKind::Fell, app::RunEndKind::LivesLost, app::RunEndKind::Left,
                         app::RunEndKind::Unfinished}) {
        if (s == endKindName(k)) {
            return k;
        }
    }
    return std::nullopt;
}

// Key names are short lower-case words ("space", "up", "p").
bool plainWord(std::string_view s) {
    if (s.empty() || s.size() > 16) {
        return false;
    }
    for (const char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        w.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return w;
}

bool validLevel(std::int64_t level) {
    return level >= 1 && level <= 6;
}

bool validTouch(float v) {
    return std::isfinite(v) && std::fabs(v) <= kFarthestTouch;
}

} // namespace

const char* endKindName(app::RunEndKind kind) {
    switch (kind) {
    case app::RunEndKind::Fell:
        return "fell";
    case app::RunEndKind::LivesLost:
        return "lives";
    case app::RunEndKind::Left:
        return "left";
    case app::RunEndKind::Unfinished:
        break;
    }
    return "on";
}

std::string writeRecord(const RunRecord& r) {
    const app::RunStart& s = r.start;
    std::string t;
    t.append(kMagic).append(" ").append(writeNumber(kRecordVersion)).append("\n");
    t.append("scene ").append(s.scene).append("\n");
    t.append("seed ").append(writeNumber(s.seed)).append("\n");
    t.append("frame ").append(writeNumber(s.frame)).append("\n");
    t.append("entry ").append(effectName(s.entry)).append("\n");
    t.append("levels ").append(writeNumber(s.magnet)).append(" ").append(writeNumber(s.shield)).append(" ");
    t.append(writeNumber(s.gift)).append("\n");
    t.append("tally ").append(writeNumber(s.tally)).append("\n");
    if (r.tapMemory) {
        const auto& m = *r.tapMemory;
        t.append("tap ")
            .append(writeNumber(m.ms))
            .append(" ")
            .append(writeNumber(m.x))
            .append(" ")
            .append(writeNumber(m.y));
        t.append("\n");
    }
    for (const RecordedInput& in : r.inputs) {
        const platform::InputEvent& e = in.event;
        if (e.kind == platform::InputEvent::Kind::Interruption) {
            t.append("interruption ").append(writeNumber(in.after)).append("\n");
        } else if (e.kind == platform::InputEvent::Kind::Touch) {
            t.append("touch ")
                .append(writeNumber(in.after))
                .append(" ")
                .append(phaseName(e.phase))
                .append(" ");
            t.append(writeNumber(e.x)).append(" ").append(writeNumber(e.y)).append("\n");
        } else {
            t.append("key ").append(writeNumber(in.after)).append(" ").append(e.key).append(" ");
            t.append(e.down ? "down" : "up").append("\n");
        }
    }
    const app::RunEnd& e = r.end;
    t.append("end ")
        .append(writeNumber(e.frame - s.frame))
        .append(" ")
        .append(endKindName(e.kind))
        .append(" ");
    t.append(writeNumber(e.x)).append(" ").append(writeNumber(e.award)).append("\n");
    const std::string sum = hex(checksum(t));
    t.append("check ").append(sum).append("\n");
    return t;
}

RecordRead readRecord(std::string_view text) {
    RecordRead out;
    const auto refuse = [&](std::string why) {
        out.error = std::move(why);
        return out;
    };
    // The first line says what the file is, and in which version.
    const std::size_t firstEnd = text.find('\n');
    const std::string_view first = text.substr(0, firstEnd);
    const auto head = words(first);
    if (head.size() != 2 || head[0] != kMagic) {
        return refuse("not a recorded run of this game");
    }
    int version = 0;
    if (!parse(head[1], version)) {
        return refuse("not a recorded run of this game (no format version)");
    }
    if (version != kRecordVersion) {
        return refuse("recorded in format version " + std::string(head[1]) + "; this game reads version " +
                      writeNumber(kRecordVersion));
    }
    // The checksum covers everything before its own line, so a cut or changed file shows at once.
    if (text.empty() || text.back() != '\n') {
        return refuse("truncated: the file does not end with its checksum line");
    }
    const std::size_t lastStart = text.rfind('\n', text.size() - 2);
    const std::string_view body = text.substr(0, lastStart + 1);
    const auto tail = words(text.substr(lastStart + 1, text.size() - lastStart - 2));
    if (tail.size() != 2 || tail[0] != "check") {
        return refuse("truncated: the file does not end with its checksum line");
    }
    std::uint64_t stated = 0;
    if (tail[1].size() != 16 || !parseHex(tail[1], stated) || stated != checksum(body)) {
        return refuse("damaged: its checksum does not match its content");
    }

    RunRecord r;
    std::size_t at = firstEnd + 1;
    int lineNo = 1;
    std::string_view line;
    std::vector<std::string_view> w;
    const auto next = [&] {
        if (at >= body.size()) {
            return false;
        }
        const std::size_t end = body.find('\n', at);
        line = body.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        w = words(line);
        return true;
    };
    const auto bad = [&](const std::string& what) {
        return refuse("damaged: line " + writeNumber(lineNo) + " (" + std::string(line) + "): " + what);
    };
    const auto field = [&](std::string_view name, std::size_t values) {
        return next() && w.size() == values + 1 && w[0] == name;
    };

    if (!field("scene", 1) || (w[1] != "play" && w[1] != "worldcompetition")) {
        return bad("expected the scene, play or worldcompetition");
    }
    r.start.scene = std::string(w[1]);
    if (!field("seed", 1) || !parse(w[1], r.start.seed)) {
        return bad("expected the run's seed");
    }
    if (!field("frame", 1) || !parse(w[1], r.start.frame) || r.start.frame < 0 ||
        r.start.frame > kLastFrame) {
        return bad("expected the frame the run started at");
    }
    const auto entry = field("entry", 1) ? effectNamed(w[1]) : std::nullopt;
    if (!entry) {
        return bad("expected how the run's screen came in: none, fade, crossfade or flipfade");
    }
    r.start.entry = *entry;
    if (!field("levels", 3) || !parse(w[1], r.start.magnet) || !parse(w[2], r.start.shield) ||
        !parse(w[3], r.start.gift) || !validLevel(r.start.magnet) || !validLevel(r.start.shield) ||
        !validLevel(r.start.gift)) {
        return bad("expected three upgrade levels from 1 to 6");
    }
    if (!field("tally", 1) || !parse(w[1], r.start.tally) || r.start.tally < 0 || r.start.tally > kFarthest) {
        return bad("expected the gift tally the run started with");
    }

    std::int64_t lastAfter = 0;
    for (;;) {
        if (!next()) {
            return refuse("truncated: no end line");
        }
        if (w[0] == "tap" && r.inputs.empty() && !r.tapMemory && w.size() == 4) {
            platform::TapMemory m{.changedScreen = true};
            if (!parse(w[1], m.ms) || !parse(w[2], m.x) || !parse(w[3], m.y) || std::fabs(m.ms) > kFarthest ||
                !validTouch(m.x) || !validTouch(m.y)) {
                return bad("expected the time and place of the tap that brought the run in");
            }
            r.tapMemory = m;
            continue;
        }
        if (w[0] == "touch" || w[0] == "key" || w[0] == "interruption") {
            RecordedInput in;
            if (w.size() != 5 && w.size() != 4 && w.size() != 2) {
                return bad("expected an input");
            }
            if (!parse(w[1], in.after) || in.after < lastAfter || in.after > kLastFrame) {
                return bad("expected a frame no earlier than the input before");
            }
            if (w[0] == "interruption") {
                if (w.size() != 2) {
                    return bad("expected only the frame of the interruption");
                }
                in.event.kind = platform::InputEvent::Kind::Interruption;
            } else if (w[0] == "touch") {
                const auto phase = phaseNamed(w[2]);
                if (w.size() != 5 || !phase || !parse(w[3], in.event.x) || !parse(w[4], in.event.y) ||
                    !validTouch(in.event.x) || !validTouch(in.event.y)) {
                    return bad("expected a touch phase and two coordinates");
                }
                in.event.kind = platform::InputEvent::Kind::Touch;
                in.event.phase = *phase;
            } else {
                if (w.size() != 4 || !plainWord(w[2]) || (w[3] != "down" && w[3] != "up")) {
                    return bad("expected a key name and down or up");
                }
                in.event.kind = platform::InputEvent::Kind::Key;
                in.event.key = std::string(w[2]);
                in.event.down = w[3] == "down";
            }
            lastAfter = in.after;
            r.inputs.push_back(std::move(in));
            continue;
        }
        if (w[0] != "end") {
            return bad("expected an input or the end");
        }
        std::int64_t after = 0;
        const auto kind = w.size() == 5 ? endKindNamed(w[2]) : std::nullopt;
        if (!kind || !parse(w[1], after) || after < lastAfter || after > kLongestRun ||
            !parse(w[3], r.end.x) || std::fabs(r.end.x) > kFarthest || !parse(w[4], r.end.award) ||
            r.end.award < 0) {
            return bad("expected the end: its frame, how the run ended, the distance and the award");
        }
        r.end.kind = *kind;
        r.end.frame = r.start.frame + after;
        break;
    }
    if (next()) {
        return bad("nothing may follow the end but the checksum");
    }
    out.record = std::move(r);
    return out;
}

std::optional<std::string> saveRecord(const std::filesystem::path& file, const RunRecord& record) {
    // Only a regular file or a new name is replaced: never a device, a pipe, a folder or a link.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return "it is not a regular file (only a regular file or a new name is written)";
    }
    auto& files = platform::systemFiles();
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    auto error = files.makeFolder(folder);
    if (!error) {
        error = platform::replaceAtomically(files, file, writeRecord(record));
    }
    // The rename is only durable once the folder itself is on disk.
    if (!error) {
        error = files.syncFolder(folder);
    }
    return error;
}

RecordRead loadRecord(const std::filesystem::path& file) {
    const platform::FileRead f = platform::systemFiles().read(file, kLargestRecord);
    RecordRead out;
    switch (f.status) {
    case platform::FileRead::Status::Missing:
        out.error = "there is no file " + file.string();
        return out;
    case platform::FileRead::Status::Failed:
        out.error = "cannot read " + file.string() + " (" + f.error + ")";
        out.unreadable = true;
        return out;
    case platform::FileRead::Status::Read:
        break;
    }
    if (f.bytes.size() > kLargestRecord) {
        out.error = "not a recorded run of this game (longer than any run)";
        return out;
    }
    return readRecord(f.bytes);
}

} // namespace tolvex::replay
