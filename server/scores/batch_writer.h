#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scores/leaderboard.h"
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

// Group commit: one thread takes every pending submission, applies them in one transaction,
// commits (synchronous=FULL), updates the in-memory board and only then answers them all.
// So an answer always means the row is on disk, and the disk is waited on once per batch.
class BatchWriter {
public:
    explicit BatchWriter(ScoreStore& store, std::size_t maxBatch = 1024);
    ~BatchWriter();
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    // Thread-safe. `done` runs once on the writer thread: it must only hand the outcome on.
    void submit(Submission submission, Completion done);

    // Answers what is pending, then joins the thread. Later submissions are answered as not stored.
    void stop();

private:
    struct Pending {
        Submission submission;
        Completion done;
    };

    void run();
    void commit(std::vector<Pending>& batch);

    ScoreStore& store_;
    std::size_t maxBatch_;
    Leaderboard board_;
    std::shared_ptr<const std::string> boardPrefix_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Pending> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tolvex::scores
