/*
 * Checks the verdict that `verify` reaches from the text of a record alone. Records come from
 * golden files and from runs played here in the headless game: untouched they must match, edited
 * and written again they must differ, and with the text itself changed or cut they must count as
 * damaged. The last test holds the verifier's picture sizes against the picture files, since the
 * verifier has only that table to go by.
 */
#include "replay_support.h"
#include "verify/verify.h"

#include "platform/engine/store_files.h"
#include "platform/sdl/media.h"

#include <filesystem>
#include <set>

namespace tolvex::replay::testing {
namespace {

std::string golden(const char* name) {
    return platform::systemFiles()
        .read(std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / "tests/golden" / name, kLargestRecord)
        .bytes;
}

// A run played by the headless game (real fonts, real picture files), pause overlay and all.
std::string playedRecord(const char* scene, std::uint64_t gameSeed, std::uint32_t inputSeed) {
    GameHarness played(seeded(gameSeed));
    played.frames(3);
    playAtRandom(played, scene, inputSeed);
    // The record is taken from the recorder's current run, so random play must have brought the
    // run to its end first. An EXPECT is used because a function that returns a value cannot hold
    // an ASSERT.
    EXPECT_FALSE(recorder(played).running()) << "the run ended";
    return writeRecord(*recorder(played).current());
}

TEST(VerifyTest, RunsOfTheHeadlessGameMatchWithoutItsFiles) {
    std::vector<std::string> records = {golden("competition-jumps.run"),
                                        golden("competition-double-jumps.run"), golden("free-jumps.run"),
                                        golden("free-double-jumps.run")};
    // Odd seeds play the competition and even ones the free run: 21 and 23 give
    // "worldcompetition", 22 and 24 give "play".
    for (const std::uint32_t s : {21u, 22u, 23u, 24u}) {
        records.push_back(playedRecord(s % 2 ? "worldcompetition" : "play", s, s));
    }
    for (const std::string& text : records) {
        const Verdict v = verify(text);
        EXPECT_EQ(v.kind, Verdict::Kind::Matched) << v.reason << "\n" << text.substr(0, 120);
        ASSERT_TRUE(v.record.has_value());
    }
}

TEST(VerifyTest, EditedOrUnfinishedRecordsDoNotMatch) {
    const std::string good = golden("competition-double-jumps.run");
    const RunRecord record = *readRecord(good).record;
    struct Case {
        const char* what;
        std::function<void(RunRecord&)> edit;
        Verdict::Kind want;
    };
    const std::vector<Case> cases = {
        {"award raised", [](RunRecord& r) { r.end.award += 1; }, Verdict::Kind::Differed},
        // Edits that change what the hero does (a touch on nothing changes nothing, and is no forgery).
        {"inputs removed", [](RunRecord& r) { r.inputs.resize(r.inputs.size() / 2); },
         Verdict::Kind::Differed},
        {"inputs moved",
         [](RunRecord& r) {
             // Each input's `after` drops by 15 but never below 0: 40 becomes 25, and 10 becomes
             // 0.
             for (auto& in : r.inputs) {
                 in.after = std::max<std::int64_t>(0, in.after - 15);
             }
         },
         Verdict::Kind::Differed},
        {"inputs added",
         [](RunRecord& r) {
             std::vector<RecordedInput> more;
             // Every input is doubled in its place, so a, b becomes a, a, b, b and the order is
             // kept.
             for (const RecordedInput& in : r.inputs) {
                 more.push_back(in);
                 more.push_back(in);
             }
             r.inputs = more;
         },
         Verdict::Kind::Differed},
        {"another seed", [](RunRecord& r) { r.start.seed += 1; }, Verdict::Kind::Differed},
        {"still going", [](RunRecord& r) { r.end.kind = app::RunEndKind::Unfinished; },
         Verdict::Kind::Differed},
    };
    // Each case edits its own copy, so edits do not add up. The copy goes through writeRecord
    // again and is therefore well formed: the verdict has to come from playing it, not from a
    // broken text.
    for (const Case& c : cases) {
        RunRecord edited = record;
        c.edit(edited);
        EXPECT_EQ(verify(writeRecord(edited)).kind, c.want) << c.what;
    }
    std::string flipped = good;
    // The digit stands at index 6 of "touch 2 ", so this turns it into "touch 3 " without writing
    // the record anew. The golden run must hold such a line for the offset to mean anything.
    flipped[flipped.find("touch 2 ") + 6] = '3';
    EXPECT_EQ(verify(flipped).kind, Verdict::Kind::Damaged) << "a changed byte under the checksum";
    EXPECT_EQ(verify(good.substr(0, good.size() / 2)).kind, Verdict::Kind::Damaged) << "cut short";
}

// The verifier's compiled-in picture sizes are what the headless game reads from the files: every
// picture shipped, each at its size.
TEST(VerifyTest, ThePictureTableMatchesTheFiles) {
    platform::Log log;
    platform::sdl::Media media(TOLVEX_SOURCE_RESOURCES, log);
    std::set<std::string> shipped;
    for (const char* top : {"images", "media"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(TOLVEX_SOURCE_RESOURCES) / top)) {
            if (e.path().extension() != ".png") {
                continue;
            }
            std::string name = std::filesystem::relative(e.path(), TOLVEX_SOURCE_RESOURCES).generic_string();
            const auto hi = name.find("@2x");
            if (hi != std::string::npos) {
                name.erase(hi, 3);
            }
            shipped.insert(name);
        }
    }
    std::set<std::string> tabled;
    for (const PictureSize& s : pictureSizes()) {
        tabled.insert(std::string(s.asset));
        int w = 0, h = 0;
        ASSERT_TRUE(media.imageSize(std::string(s.asset), w, h)) << s.asset;
        EXPECT_EQ(std::pair(w, h), std::pair(s.w, s.h)) << s.asset;
    }
    // The loop above checks only what the table lists. Comparing the sets also finds a shipped
    // picture that the table lacks.
    EXPECT_EQ(tabled, shipped);
}

} // namespace
} // namespace tolvex::replay::testing
