#include "scores/batch_writer.h"

#include <iostream>

#include "scores/json_reply.h"

namespace tolvex::scores {

BatchWriter::BatchWriter(ScoreStore& store, std::size_t maxBatch)
    : store_(store), maxBatch_(maxBatch == 0 ? 1 : maxBatch) {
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

void BatchWriter::run() {
    std::vector<Pending> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) {
                return;
            }
            if (pending_.size() <= maxBatch_) {
                batch.swap(pending_);
            } else {
                const auto cut = pending_.begin() + static_cast<std::ptrdiff_t>(maxBatch_);
                batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(cut));
                pending_.erase(pending_.begin(), cut);
            }
        }
        commit(batch);
        batch.clear();
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            idle = pending_.empty();
        }
        // After the answers are out, so log upkeep never delays the batch that caused it.
        store_.maintainLog(idle);
    }
}

void BatchWriter::commit(std::vector<Pending>& batch) {
    std::vector<Submission> submissions;
    submissions.reserve(batch.size());
    for (Pending& p : batch) {
        submissions.push_back(std::move(p.submission));
    }

    std::vector<std::optional<BoardEntry>> stored;
    try {
        stored = store_.applyBatch(submissions);
    } catch (const StoreError& e) {
        std::cerr << "tolvex-scores: batch of " << batch.size() << " not stored: " << e.what() << std::endl;
        for (Pending& p : batch) {
            p.done(Outcome{false, boardPrefix_, 0});
        }
        return;
    }

    // The board only learns what is on disk, so no answer ever shows an uncommitted score.
    bool changed = false;
    for (auto& entry : stored) {
        if (entry && board_.offer(std::move(*entry))) {
            changed = true;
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
