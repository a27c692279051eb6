#pragma once
// The queue between the logging threads and the log writer. Pushing takes a
// short lock and never waits for the writer; when `capacity` entries or
// `byteCapacity` bytes (entryBytes) are pending, the oldest are dropped and
// counted. Entries keep their push order.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "Chronicle/LogEntry.hpp"

namespace chronicle::detail {

// About what an entry holds in memory: the entry itself, its texts, and its
// user and error info.
std::size_t entryBytes(const LogEntry& entry);

class LogQueue {
public:
    struct Batch {
        std::deque<LogEntry> entries;
        std::size_t bytes = 0;      // of `entries`, as entryBytes counts them
        std::uint64_t dropped = 0;  // entries dropped since the last batch, all older than `entries`
        std::uint64_t through = 0;  // sequence number of the last entry taken (or dropped) with this batch
        bool more = false;          // whether entries were left pending
    };

    explicit LogQueue(std::size_t capacity, std::size_t byteCapacity = std::numeric_limits<std::size_t>::max())
        : capacity_(capacity), byteCapacity_(byteCapacity) {}

    void push(LogEntry&& entry);
    // Waits until entries are pending (or were dropped) and takes the oldest
    // of them, as many as `maxBytes` hold (at least one); after `timeout`, if
    // given, answers an empty batch.
    Batch take(std::optional<std::chrono::milliseconds> timeout = {},
               std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
    // The writer has stored (or dropped) everything up to `through`.
    void markWritten(std::uint64_t through);
    // Waits until everything pushed before the call is written. False when the
    // timeout passed first.
    bool waitUntilWritten(std::optional<std::chrono::milliseconds> timeout = {});
    // A take() waiting for entries answers an empty batch now.
    void wake();
    // The writer put the batch taken through `through` where the exit finds it.
    void handedOver(std::uint64_t through);
    // For process exit: waits until `deadline` at most for the writer to hand
    // over the batch it took last, then answers every entry still pending
    // (and the count dropped). Later takes wait for good; later pushes are
    // kept but taken by nobody. `inHand`: entries, dropped ones included,
    // the writer took and had not handed over by then.
    Batch close(std::chrono::steady_clock::time_point deadline, std::uint64_t& inHand);

private:
    // With mutex_ held: the oldest pending entries, as many as `maxBytes` hold.
    Batch takeLocked(std::size_t maxBytes);

    const std::size_t capacity_;
    const std::size_t byteCapacity_;
    std::mutex mutex_;
    std::condition_variable pending_;
    std::condition_variable written_;
    std::deque<LogEntry> entries_;
    // Of each of entries_: its sequence number and entryBytes.
    struct Mark {
        std::uint64_t sequence;
        std::size_t bytes;
    };
    std::deque<Mark> marks_;
    std::size_t bytes_ = 0;  // of all entries_
    std::uint64_t pushed_ = 0;
    std::uint64_t writtenThrough_ = 0;
    std::uint64_t takenThrough_ = 0;  // of the batch taken last
    std::uint64_t handedThrough_ = 0;
    std::uint64_t dropped_ = 0;
    bool writerWaiting_ = false;
    bool woken_ = false;
    bool closed_ = false;
};

}  // namespace chronicle::detail
