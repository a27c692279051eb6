#pragma once
// The queue between the logging threads and the log writer. Pushing takes a
// short lock and never waits for the writer; when `capacity` entries are
// pending, the oldest is dropped and counted. Entries keep their push order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "Chronicle/LogEntry.hpp"

namespace chronicle::detail {

class LogQueue {
public:
    struct Batch {
        std::deque<LogEntry> entries;
        std::uint64_t dropped = 0;  // entries dropped since the last batch, all older than `entries`
        std::uint64_t through = 0;  // sequence number of the last entry pushed before this batch
    };

    explicit LogQueue(std::size_t capacity) : capacity_(capacity) {}

    void push(LogEntry&& entry);
    // Waits until entries are pending (or were dropped) and takes them all;
    // after `timeout`, if given, answers an empty batch.
    Batch take(std::optional<std::chrono::milliseconds> timeout = {});
    // The writer has stored (or dropped) everything up to `through`.
    void markWritten(std::uint64_t through);
    // Waits until everything pushed before the call is written. False when the
    // timeout passed first.
    bool waitUntilWritten(std::optional<std::chrono::milliseconds> timeout = {});

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable pending_;
    std::condition_variable written_;
    std::deque<LogEntry> entries_;
    std::uint64_t pushed_ = 0;
    std::uint64_t writtenThrough_ = 0;
    std::uint64_t dropped_ = 0;
    bool writerWaiting_ = false;
};

}  // namespace chronicle::detail
