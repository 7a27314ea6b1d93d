#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scores/leaderboard.h"
#include "scores/log_throttle.h"
#include "scores/score_store.h"
#include "scores/submission.h"

namespace tolvex::scores {

// What a sender learns once its submission is committed (or could not be).
struct Outcome {
    bool stored = false;
    // `{"scores":[...]` for the board right after the sender's commit; shared by the whole batch.
    std::shared_ptr<const std::string> boardPrefix;
    int pos = 0;
};

using Completion = std::function<void(Outcome)>;

// Work for the writer thread, which alone uses the store: the store and the board as they are
// between batches, or nulls when the writer has stopped (the work must still answer its sender).
using StoreTask = std::function<void(ScoreStore* store, const Leaderboard* board)>;

class Metrics;

struct WriterOptions {
    std::size_t maxBatch = 1024;
    // No submission for this long counts as idle: only then may upkeep pause the writer (see
    // ScoreStore::maintain), so a client is never kept waiting behind it during a lull of a moment.
    std::chrono::milliseconds idleAfter = std::chrono::seconds(2);
    // Counts batches and store errors when set.
    Metrics* metrics = nullptr;
};

// Group commit: one thread takes every pending submission, applies them in one transaction,
// commits (synchronous=FULL), updates the in-memory board and only then answers them all.
// So an answer always means the row is on disk, and the disk is waited on once per batch.
class BatchWriter {
public:
    explicit BatchWriter(ScoreStore& store, WriterOptions options = {});
    ~BatchWriter();
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    // Thread-safe. `done` runs once on the writer thread: it must only hand the outcome on.
    void submit(Submission submission, Completion done);

    // Thread-safe. Asks the store, between batches, whether it can store now: whether it answers, and
    // after a failed batch whether a small write commits; `done` runs on the writer thread (or at
    // once, false, after stop).
    void probe(std::function<void(bool)> done);

    // Thread-safe. Runs `task` on the writer thread between batches, after the batch under way. The
    // tasks waiting are run together, in one transaction where the store can (ScoreStore::beginGroup).
    void withStore(StoreTask task);
    // Writer thread only, from a task: `answer` runs once the task's group has been committed (true)
    // or could not be (false).
    void afterCommit(std::function<void(bool committed)> answer) {
        afterCommit_.push_back(std::move(answer));
    }

    // Answers what is pending, then joins the thread. Later submissions are answered as not stored.
    void stop();

private:
    struct Pending {
        Submission submission;
        Completion done;
    };
    // Writer thread: takes what is pending, or, when nothing came for idleAfter, does idle upkeep.
    bool takeBatch(std::vector<Pending>& batch, std::vector<std::function<void(bool)>>& probes,
                   std::vector<StoreTask>& tasks);

    void run();
    void commit(std::vector<Pending>& batch);
    void runTasks(std::vector<StoreTask>& tasks);

    ScoreStore& store_;
    WriterOptions options_;
    Leaderboard board_;
    std::shared_ptr<const std::string> boardPrefix_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Pending> pending_;
    std::vector<std::function<void(bool)>> probes_;
    std::vector<StoreTask> tasks_;
    // Writer thread: the answers of the tasks being run.
    std::vector<std::function<void(bool)>> afterCommit_;
    // Whether the last batch (or the write probe after it) failed: health is refused until one works.
    bool lastWriteFailed_ = false;
    // During a database restart every batch fails: the log hears of it once in a while.
    LogThrottle storeFailures_;
    // Whether a batch was committed since the last idle upkeep.
    bool busySinceUpkeep_ = true;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tolvex::scores
