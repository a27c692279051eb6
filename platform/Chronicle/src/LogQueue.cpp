#include "LogQueue.hpp"

namespace chronicle::detail {

void LogQueue::push(LogEntry&& entry) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity_) {
            entries_.pop_front();
            ++dropped_;
        }
        entries_.push_back(std::move(entry));
        ++pushed_;
        wake = writerWaiting_;
        writerWaiting_ = false;
    }
    if (wake) pending_.notify_one();
}

LogQueue::Batch LogQueue::take(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    while (entries_.empty() && dropped_ == 0) {
        writerWaiting_ = true;
        if (!timeout) {
            pending_.wait(lock);
        } else if (pending_.wait_until(lock, deadline) == std::cv_status::timeout && entries_.empty() &&
                   dropped_ == 0) {
            writerWaiting_ = false;
            // Everything pushed so far was taken before.
            return Batch{.entries = {}, .dropped = 0, .through = pushed_};
        }
    }
    writerWaiting_ = false;
    Batch batch;
    batch.entries.swap(entries_);
    batch.dropped = dropped_;
    batch.through = pushed_;
    dropped_ = 0;
    return batch;
}

void LogQueue::markWritten(std::uint64_t through) {
    {
        std::lock_guard lock(mutex_);
        writtenThrough_ = through;
    }
    written_.notify_all();
}

bool LogQueue::waitUntilWritten(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    std::uint64_t target = pushed_;
    auto done = [&] { return writtenThrough_ >= target; };
    if (timeout) return written_.wait_for(lock, *timeout, done);
    written_.wait(lock, done);
    return true;
}

}  // namespace chronicle::detail
