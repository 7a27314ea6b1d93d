#include "replay_support.h"

#include "platform/engine/store_files.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace tolvex::replay::testing {
namespace {

struct RandomRun {
    const char* scene;
    std::uint64_t gameSeed;
    std::uint32_t inputSeed;
    int framesBefore;
    platform::Effect entry;
};

// Both modes, runs started early and late in a session, the pause overlay hit or not.
using platform::Effect;
constexpr RandomRun kRandomRuns[] = {
    {"play", 1, 11, 3, Effect::Fade},
    {"play", 2, 12, 400, Effect::Fade},
    {"play", 3, 13, 31, Effect::None},
    {"play", 99, 14, 1000, Effect::CrossFade},
    {"worldcompetition", 4, 21, 7, Effect::Fade},
    {"worldcompetition", 5, 22, 222, Effect::None},
    {"worldcompetition", 6, 23, 59, Effect::Fade},
};

TEST(ReplayTest, ARandomRunReplaysFrameByFrameInAnotherGame) {
    for (const RandomRun& c : kRandomRuns) {
        SCOPED_TRACE(std::string(c.scene) + " seed " + std::to_string(c.gameSeed));
        GameHarness played(seeded(c.gameSeed));
        played.frames(c.framesBefore);
        const std::vector<nlohmann::json> original = playAtRandom(played, c.scene, c.inputSeed, c.entry);
        ASSERT_FALSE(recorder(played).running()) << "the run ended";
        const RunRecord record = *recorder(played).current();
        const app::RunEnd end = record.end;

        // Another session with another seed of its own, played meanwhile: the run takes its own.
        GameHarness watched(seeded(c.gameSeed + 1000));
        watched.frames(5);
        const auto store = watched.dump()["store"];
        ReplayRun replay(watched.game(), recorder(watched), record);
        ASSERT_EQ(replay.outcome(), ReplayRun::Outcome::Playing) << replay.difference();
        std::vector<nlohmann::json> again;
        // The recorded inputs of a frame come at its end, so each dump follows them as above.
        for (;;) {
            again.push_back(runDump(watched));
            if (replay.outcome() != ReplayRun::Outcome::Playing || again.size() > original.size()) {
                break;
            }
            watched.frames(1);
        }
        EXPECT_EQ(replay.outcome(), ReplayRun::Outcome::Matched) << replay.difference();
        ASSERT_EQ(again.size(), original.size());
        for (std::size_t f = 0; f < original.size(); ++f) {
            ASSERT_EQ(again[f], original[f]) << "frame " << f << " of the run";
        }
        const auto award = c.scene == std::string("play") ? &app::Globals::temptotalcoins
                                                          : &app::Globals::tempworldcompetitiontotalcoins;
        if (end.kind != app::RunEndKind::Left) {
            EXPECT_EQ(watched.g().*award, end.award) << "the same award";
        }
        EXPECT_EQ(watched.dump()["store"], store) << "a replay stores nothing";
        EXPECT_EQ(watched.g().totalcoins, store.value("totalcoins", 0)) << "nor keeps its coins";
        EXPECT_TRUE(watched.records().http.empty()) << "nor sends anything";
    }
}

std::string slurp(const std::filesystem::path& file) {
    return platform::systemFiles().read(file, kLargestRecord).bytes;
}

TEST(ReplayTest, TheDataFolderKeepsTheLastAndTheBestRunOfEachMode) {
    GameHarness h(seeded(8));
    // Three free runs; the best is the one that earned most.
    std::vector<RunRecord> runs;
    for (std::uint32_t s : {1u, 2u, 3u}) {
        playAtRandom(h, "play", s);
        runs.push_back(*recorder(h).current());
    }
    playAtRandom(h, "worldcompetition", 4);
    const RunRecord competition = *recorder(h).current();

    const auto dir = h.dataDir() / "replays";
    EXPECT_EQ(slurp(dir / "last-free.run"), writeRecord(runs.back()));
    EXPECT_EQ(slurp(dir / "last-competition.run"), writeRecord(competition));
    const RecordRead best = loadRecord(dir / "best-free.run");
    ASSERT_TRUE(best.record) << best.error;
    for (const RunRecord& r : runs) {
        if (r.end.kind != app::RunEndKind::Left) {
            EXPECT_GE(best.record->end.award, r.end.award);
        }
    }
    EXPECT_EQ(slurp(dir / "best-free.run"), writeRecord(*best.record)) << "stored as written";
}

// A run's files come in the frames after its end, the last run's and then the best run's, so that
// the end's own frame does not wait on them; an interruption (the page may be closing) and the
// next run write at once what is still due.
TEST(ReplayTest, ARunsFilesComeAfterItsEndAndAtOnceWhenTheGameMayClose) {
    for (const char* by : {"frames", "interruption", "next run"}) {
        SCOPED_TRACE(by);
        GameHarness h(seeded(8));
        playAtRandom(h, "play", 3, platform::Effect::Fade, false);
        const RunRecord played = *recorder(h).current();
        const auto last = h.dataDir() / "replays" / "last-free.run";
        const auto best = h.dataDir() / "replays" / "best-free.run";
        EXPECT_FALSE(std::filesystem::exists(last)) << "nothing written in the end's own frame";
        if (by == std::string("frames")) {
            h.frames(Recorder::kFramesApart);
            EXPECT_TRUE(std::filesystem::exists(last));
            EXPECT_FALSE(std::filesystem::exists(best)) << "the best file a few frames later";
            h.frames(Recorder::kFramesApart);
        } else if (by == std::string("interruption")) {
            h.p().interrupt();
        } else {
            h.p().scenes().gotoScene("play", platform::Effect::None);
            ASSERT_TRUE(h.runUntil([&] { return recorder(h).running(); }, 60));
        }
        EXPECT_EQ(slurp(last), writeRecord(played));
        EXPECT_EQ(std::filesystem::exists(best), played.end.kind != app::RunEndKind::Left);
    }
}

// Random runs until one ends by itself rather than through the pause menu.
const RunRecord& playToAnEnd(GameHarness& h, std::uint32_t seed) {
    do {
        playAtRandom(h, "play", seed++);
    } while (recorder(h).current()->end.kind == app::RunEndKind::Left);
    return *recorder(h).current();
}

TEST(ReplayTest, AFailedWriteTouchesNeitherTheStoreNorAnOlderReplay) {
    GameHarness h(seeded(9));
    playToAnEnd(h, 5);
    const auto dir = h.dataDir() / "replays";
    const std::string older = slurp(dir / "best-free.run");
    ASSERT_FALSE(older.empty());
    // The last run's file cannot be replaced: a folder stands in its way.
    std::filesystem::remove(dir / "last-free.run");
    std::filesystem::create_directories(dir / "last-free.run" / "in-the-way");
    const auto coins = h.g().totalcoins;
    const RunRecord& r = playToAnEnd(h, 50);
    EXPECT_EQ(h.dump()["store"]["totalcoins"], coins + r.end.award) << "the award is stored all the same";
    EXPECT_TRUE(std::filesystem::exists(dir / "last-free.run" / "in-the-way"));
    const std::string best = slurp(dir / "best-free.run");
    EXPECT_TRUE(best == older || best == writeRecord(r)) << "the best file is whole: the old or the new";
    bool logged = false;
    for (const auto& line : h.p().log.lines()) {
        logged = logged || line.find("replays: writing") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// A best file that cannot be read now is not a damaged one: a later run never replaces it. Nor does
// reading wait on what is no regular file (a pipe with no writer would hold the game for ever).
TEST(ReplayTest, ABestRunThatCannotBeReadNowIsKept) {
    GameHarness h(seeded(9));
    const auto best = h.dataDir() / "replays" / "best-free.run";
    const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(best.c_str(), 0600), 0); }},
        {"a device", [&] { std::filesystem::create_symlink("/dev/zero", best); }},
    };
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        std::filesystem::create_directories(best.parent_path());
        std::filesystem::remove(best);
        make();
        const RecordRead read = loadRecord(best);
        EXPECT_TRUE(read.unreadable);
        EXPECT_NE(read.error.find("not a regular file"), std::string::npos) << read.error;
        playToAnEnd(h, 5);
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(best)));
    }
    EXPECT_FALSE(loadRecord(h.dataDir() / "replays").record) << "a folder is refused too";
}

RunRecord someRecord() {
    GameHarness h(seeded(10));
    playAtRandom(h, "play", 7);
    return *recorder(h).current();
}

TEST(ReplayTest, RecordsReadBackAsWritten) {
    const RunRecord r = someRecord();
    ASSERT_FALSE(r.inputs.empty());
    const RecordRead back = readRecord(writeRecord(r));
    ASSERT_TRUE(back.record) << back.error;
    EXPECT_EQ(writeRecord(*back.record), writeRecord(r));
    EXPECT_EQ(back.record->start.seed, r.start.seed);
    EXPECT_EQ(back.record->end.x, r.end.x) << "distances are written exactly";
    ASSERT_EQ(back.record->inputs.size(), r.inputs.size());
    EXPECT_EQ(back.record->inputs.back().event.x, r.inputs.back().event.x);
}

TEST(ReplayTest, ForeignDamagedAndTruncatedFilesAreRefused) {
    const std::string good = writeRecord(someRecord());
    const std::size_t half = good.size() / 2;
    std::string flipped = good;
    flipped[half] = flipped[half] == '1' ? '2' : '1';
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "not a recorded run"},
        {"\x89PNG\r\n", "not a recorded run"},
        {"{\"totalcoins\": 5}\n", "not a recorded run"},
        {"tolvex-run 2\nscene play\n", "format version 2"},
        {"tolvex-run x\n", "no format version"},
        {good.substr(0, half), "truncated"},
        {good.substr(0, good.size() - 1), "truncated"},
        {good.substr(0, good.rfind("check")), "truncated"},
        {flipped, "damaged"},
        {good + "touch 1 began 0 0\n", "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const RecordRead r = readRecord(c.text);
        EXPECT_FALSE(r.record);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

TEST(ReplayTest, ARunThatDoesNotEndAsRecordedIsCaught) {
    const RunRecord r = someRecord();
    const auto later = [](RunRecord& x) { x.end.frame += 30; };
    const auto sooner = [](RunRecord& x) { x.end.frame -= 1; };
    const auto richer = [](RunRecord& x) { x.end.award += 1; };
    const auto otherSeed = [](RunRecord& x) { x.start.seed += 1; };
    for (const auto& change : {+later, +sooner, +richer, +otherSeed}) {
        RunRecord wrong = r;
        change(wrong);
        GameHarness h(seeded(11));
        ReplayRun replay(h.game(), recorder(h), wrong);
        h.runUntil([&] { return replay.outcome() != ReplayRun::Outcome::Playing; }, 30000);
        EXPECT_EQ(replay.outcome(), ReplayRun::Outcome::Differed);
        EXPECT_FALSE(replay.difference().empty());
        EXPECT_FALSE(std::filesystem::exists(h.dataDir() / "replays")) << "a replay records nothing";
        EXPECT_FALSE(std::filesystem::exists(h.dataDir() / "preferences.json")) << "nor stores anything";
    }
}

} // namespace
} // namespace tolvex::replay::testing
