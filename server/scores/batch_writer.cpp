#include "scores/batch_writer.h"

#include <string>

#include "scores/json_reply.h"
#include "scores/metrics.h"

namespace tolvex::scores {

BatchWriter::BatchWriter(ScoreStore& store, WriterOptions options) : store_(store), options_(options) {
    options_.maxBatch = std::max<std::size_t>(options_.maxBatch, 1);
    board_.reset(store_.loadTop(board_.capacity()));
    boardPrefix_ = std::make_shared<const std::string>(renderBoardPrefix(board_.rows()));
    thread_ = std::thread([this] { run(); });
}

BatchWriter::~BatchWriter() {
    stop();
}

void BatchWriter::submit(Submission submission, Completion done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            pending_.push_back(Pending{std::move(submission), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    done(Outcome{false, boardPrefix_, 0});
}

void BatchWriter::probe(std::function<void(bool)> done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            probes_.push_back(std::move(done));
            wake_.notify_one();
            return;
        }
    }
    done(false);
}

void BatchWriter::withStore(StoreTask task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            tasks_.push_back(std::move(task));
            wake_.notify_one();
            return;
        }
    }
    task(nullptr, nullptr);
}

void BatchWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BatchWriter::takeBatch(std::vector<Pending>& batch, std::vector<std::function<void(bool)>>& probes,
                            std::vector<StoreTask>& tasks) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] {
        return stopping_ || !pending_.empty() || !probes_.empty() || !tasks_.empty();
    };
    if (busySinceUpkeep_) {
        if (!wake_.wait_for(lock, options_.idleAfter, ready)) {
            // Nobody asked for anything for a while: a pause now keeps no one waiting.
            lock.unlock();
            busySinceUpkeep_ = store_.maintain(true);
            return true;
        }
    } else {
        wake_.wait(lock, ready);
    }
    probes.swap(probes_);
    tasks.swap(tasks_);
    if (pending_.empty()) {
        return !stopping_ || !probes.empty() || !tasks.empty();
    }
    if (pending_.size() <= options_.maxBatch) {
        batch.swap(pending_);
    } else {
        const auto cut = pending_.begin() + static_cast<std::ptrdiff_t>(options_.maxBatch);
        batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(cut));
        pending_.erase(pending_.begin(), cut);
    }
    return true;
}

void BatchWriter::run() {
    std::vector<Pending> batch;
    std::vector<std::function<void(bool)>> probes;
    std::vector<StoreTask> tasks;
    while (takeBatch(batch, probes, tasks)) {
        if (!tasks.empty()) {
            runTasks(tasks);
            tasks.clear();
        }
        if (!probes.empty()) {
            if (lastWriteFailed_) {
                lastWriteFailed_ = !store_.probeWrite();
            }
            const bool answers = !lastWriteFailed_ && store_.ping();
            for (auto& done : probes) {
                done(answers);
            }
            probes.clear();
        }
        if (batch.empty()) {
            continue;
        }
        commit(batch);
        batch.clear();
        busySinceUpkeep_ = true;
        // After the answers are out, so upkeep never delays the batch that caused it.
        store_.maintain(false);
    }
}

void BatchWriter::runTasks(std::vector<StoreTask>& tasks) {
    // Tickets and proofs come one at a time, each a small write: one commit (one disk sync) for all
    // of those waiting, as the queries have.
    bool grouped = false;
    try {
        grouped = store_.beginGroup();
    } catch (const StoreError& e) {
        storeFailures_.say(std::string("tickets and proofs not grouped: ") + e.what());
    }
    for (StoreTask& task : tasks) {
        task(&store_, &board_);
    }
    bool committed = true;
    if (grouped) {
        try {
            store_.commitGroup();
        } catch (const StoreError& e) {
            committed = false;
            lastWriteFailed_ = true;
            if (options_.metrics) {
                options_.metrics->countStoreError();
            }
            storeFailures_.say(std::to_string(tasks.size()) + " tickets and proofs not stored: " + e.what());
        }
    }
    std::vector<std::function<void(bool)>> answers;
    answers.swap(afterCommit_);
    for (auto& answer : answers) {
        answer(committed);
    }
}

void BatchWriter::commit(std::vector<Pending>& batch) {
    std::vector<Submission> submissions;
    submissions.reserve(batch.size());
    for (Pending& p : batch) {
        submissions.push_back(std::move(p.submission));
    }

    if (options_.metrics) {
        options_.metrics->countBatch(batch.size());
    }
    std::vector<std::optional<BoardEntry>> stored;
    std::optional<std::vector<BoardEntry>> fresh;
    try {
        stored = store_.applyBatch(submissions);
        fresh = store_.boardChangedElsewhere(board_.capacity());
    } catch (const StoreError& e) {
        if (options_.metrics) {
            options_.metrics->countStoreError();
        }
        storeFailures_.say("batch of " + std::to_string(batch.size()) + " not stored: " + e.what());
        lastWriteFailed_ = true;
        for (Pending& p : batch) {
            p.done(Outcome{false, boardPrefix_, 0});
        }
        return;
    }
    lastWriteFailed_ = false;

    // The board only learns what is on disk, so no answer ever shows an uncommitted score.
    bool changed = false;
    if (fresh) {
        board_.reset(std::move(*fresh));
        changed = true;
    } else {
        for (auto& entry : stored) {
            if (entry && board_.offer(std::move(*entry))) {
                changed = true;
            }
        }
    }
    if (changed) {
        boardPrefix_ = std::make_shared<const std::string>(renderBoardPrefix(board_.rows()));
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].done(Outcome{true, boardPrefix_, board_.rankOf(submissions[i].deviceId)});
    }
}

} // namespace tolvex::scores
