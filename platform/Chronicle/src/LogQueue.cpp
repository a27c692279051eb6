/*
 * Passes log entries from the logging threads to one writer, within a bound on their number and
 * bytes. push numbers the entries, and take moves the oldest out as a batch. The writer then
 * reports its progress through handedOver and markWritten, as sequence numbers that
 * waitUntilWritten and close compare with what was pushed or taken. mutex_ guards all the changing
 * state; pending_ wakes the writer, and written_ wakes those waiting for its progress.
 */
#include "LogQueue.hpp"

#include <algorithm>

namespace chronicle::detail {
namespace {

std::size_t valueBytes(const bedrock::Value& value);

// Calls valueBytes and is called by it, so nested infos are counted to their full depth. The sum
// is an estimate: spare capacity and allocator overhead are not in it.
std::size_t dictionaryBytes(const bedrock::Dictionary& dictionary) {
    std::size_t bytes = sizeof(bedrock::Dictionary);
    for (const auto& [key, value] : dictionary) bytes += key.size() + valueBytes(value);
    return bytes;
}

std::size_t valueBytes(const bedrock::Value& value) {
    std::size_t bytes = sizeof(bedrock::Value);
    if (const std::string* text = value.asText()) {
        bytes += text->size();
    } else if (const bedrock::Data* data = value.asData()) {
        bytes += data->size();
    } else if (const bedrock::Array* array = value.asArray()) {
        for (const bedrock::Value& element : *array) bytes += valueBytes(element);
    } else if (const bedrock::Dictionary* dictionary = value.asDictionary()) {
        bytes += dictionaryBytes(*dictionary);
    }
    return bytes;
}

}  // namespace

std::size_t entryBytes(const LogEntry& entry) {
    std::size_t bytes = sizeof(LogEntry) + entry.identifier.size() + entry.module.size() + entry.text.size() +
                        entry.file.size() + entry.function.size() + entry.thread.size() + entry.stackTrace.size();
    if (entry.category) bytes += entry.category->name.size();
    if (entry.userInfo) bytes += dictionaryBytes(*entry.userInfo);
    if (entry.errorInfo) bytes += dictionaryBytes(*entry.errorInfo);
    return bytes;
}

void LogQueue::push(LogEntry&& entry) {
    // Measured before the lock is taken, so that walking a large info does not hold up other
    // threads.
    const std::size_t size = entryBytes(entry);
    bool wake;
    {
        std::lock_guard lock(mutex_);
        // Dropped entries get a number too, so waiting for a sequence number also covers them.
        ++pushed_;
        if (size > byteCapacity_) {
            // Larger than the whole queue: dropped itself, and counted.
            ++dropped_;
        } else {
            // With room for 100 bytes, 40 and 50 pending and 30 arriving, 90 + 30 is too much: the
            // 40 is dropped, and 50 + 30 fits. entries_ and marks_ must shrink together, since
            // they are matched by position.
            while (!entries_.empty() && (entries_.size() >= capacity_ || bytes_ + size > byteCapacity_)) {
                bytes_ -= marks_.front().bytes;
                entries_.pop_front();
                marks_.pop_front();
                ++dropped_;
            }
            entries_.push_back(std::move(entry));
            marks_.push_back({pushed_, size});
            bytes_ += size;
        }
        // The flag is cleared with the first push that sees it, so a burst notifies the writer
        // once and not for each entry.
        wake = writerWaiting_;
        writerWaiting_ = false;
    }
    if (wake) pending_.notify_one();
}

LogQueue::Batch LogQueue::take(std::optional<std::chrono::milliseconds> timeout, std::size_t maxBytes) {
    std::unique_lock lock(mutex_);
    // Closed at exit: what is left is the exit's.
    while (closed_) pending_.wait(lock);
    // Fixed once, so that spurious wakeups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    // A drop alone ends the wait too, so that its count reaches the writer even when no entry is
    // pending.
    while (entries_.empty() && dropped_ == 0) {
        writerWaiting_ = true;
        bool timedOut = false;
        // A wake() that came before this wait is remembered in the flag, and so is not lost.
        if (woken_) {
            timedOut = true;
        } else if (!timeout) {
            pending_.wait(lock);
        } else {
            timedOut = pending_.wait_until(lock, deadline) == std::cv_status::timeout;
        }
        while (closed_) pending_.wait(lock);
        if ((timedOut || woken_) && entries_.empty() && dropped_ == 0) {
            writerWaiting_ = false;
            woken_ = false;
            // Everything pushed so far was taken before.
            takenThrough_ = pushed_;
            return Batch{.entries = {}, .bytes = 0, .dropped = 0, .through = pushed_, .more = false};
        }
    }
    writerWaiting_ = false;
    woken_ = false;
    Batch batch = takeLocked(maxBytes);
    takenThrough_ = batch.through;
    return batch;
}

LogQueue::Batch LogQueue::takeLocked(std::size_t maxBytes) {
    Batch batch;
    if (bytes_ <= maxBytes) {
        // All of it: the queue's memory goes with the batch.
        batch.entries.swap(entries_);
        std::deque<Mark>().swap(marks_);
        batch.bytes = bytes_;
        bytes_ = 0;
    } else {
        // The first entry is taken whatever its size, or one larger than maxBytes would block the
        // queue. With maxBytes 100 and entries of 60, 30 and 40, it takes 60 and 30 and leaves the
        // 40 with `more` set.
        while (!entries_.empty() && (batch.entries.empty() || batch.bytes + marks_.front().bytes <= maxBytes)) {
            batch.entries.push_back(std::move(entries_.front()));
            batch.bytes += marks_.front().bytes;
            bytes_ -= marks_.front().bytes;
            entries_.pop_front();
            marks_.pop_front();
        }
    }
    batch.dropped = dropped_;
    // Entries dropped for their size alone may be newer than some still pending.
    batch.through = entries_.empty() ? pushed_ : marks_.front().sequence - 1;
    batch.more = !entries_.empty();
    dropped_ = 0;
    return batch;
}

void LogQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    pending_.notify_one();
}

void LogQueue::handedOver(std::uint64_t through) {
    {
        std::lock_guard lock(mutex_);
        // The writer reports the same batch twice, from LogStore::write and again from runWriter;
        // the maximum makes the repeat harmless.
        handedThrough_ = std::max(handedThrough_, through);
    }
    written_.notify_all();
}

LogQueue::Batch LogQueue::close(std::chrono::steady_clock::time_point deadline, std::uint64_t& inHand) {
    std::unique_lock lock(mutex_);
    const auto handed = [&] { return std::max(handedThrough_, writtenThrough_); };
    // The wait releases the mutex, which lets the writer get in to report its batch.
    written_.wait_until(lock, deadline, [&] { return handed() >= takenThrough_; });
    // If the writer took entries through 12 and handed over through 9, 3 are in hand.
    inHand = takenThrough_ > handed() ? takenThrough_ - handed() : 0;
    closed_ = true;
    return takeLocked(std::numeric_limits<std::size_t>::max());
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
    // Fixed at the call, so entries pushed later do not prolong the wait. With nothing pushed yet,
    // it returns at once.
    std::uint64_t target = pushed_;
    auto done = [&] { return writtenThrough_ >= target; };
    if (timeout) return written_.wait_for(lock, *timeout, done);
    written_.wait(lock, done);
    return true;
}

}  // namespace chronicle::detail
