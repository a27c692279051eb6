#pragma once
// The process's one log: the queue, the background writer and where entries
// end up: the log database. Entries the database cannot take yet (a full
// disk, a file that cannot be opened) wait in memory, bounded, and are
// written in order once it can take them. Made on first use and never destroyed, so loggers keep working
// during static destruction; at normal exit everything queued is flushed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Chronicle/LogEntry.hpp"
#include "LogDatabase.hpp"
#include "LogQueue.hpp"

namespace chronicle::detail {

class LogStore {
public:
    // Queued entries beyond this drop the oldest queued one.
    static constexpr std::size_t kQueueCapacity = 50'000;
    // Entries kept waiting while the database cannot be written (or, when it
    // cannot be opened, the memory log); beyond this the oldest are dropped.
    static constexpr std::size_t kMemoryCapacity = 10'000;
    // Entries the database keeps; older ones are deleted as new ones arrive.
    static constexpr std::int64_t kDatabaseCapacity = 250'000;
    // Damaged databases kept aside ("logs.sqlite.damaged-<seconds>"); older ones are removed.
    static constexpr std::size_t kDamagedKept = 2;
    // How often the writer tries again while entries wait.
    static constexpr std::chrono::seconds kRetryInterval{5};

    static LogStore& shared();

    void submit(LogEntry&& entry) { queue_.push(std::move(entry)); }
    // See Logger::flush; also tries the database again at once.
    void flush();
    // Like flush, but gives up after the timeout (for process exit).
    void flushAtExit();

    std::filesystem::path databasePath();
    void setDatabasePath(std::optional<std::filesystem::path> path);

    // Every stored entry in logged order, then those still waiting for the
    // database; call flush() first.
    void read(const std::function<void(LogEntry&&)>& visit);

private:
    LogStore();
    void runWriter();
    void write(LogQueue::Batch& batch);
    // With storageMutex_ held: writes the waiting entries to the database,
    // opening it first when it is not open. Unless `now`, tries no sooner
    // than kRetryInterval after a failure. A database found damaged is set
    // aside and a new one takes the entries (once per call).
    void storeWaiting(bool now, bool retriedAfterDamage = false);
    // With storageMutex_ held: opens the database when it is not open,
    // setting a damaged one aside first.
    bool open();
    // With storageMutex_ held: closes the damaged database and moves its file
    // aside, beside it, with a note in the log and a line on standard error.
    void setAside(const std::string& why);
    // With storageMutex_ held: a failure to open or to write, reported once
    // an outage on standard error ("<what>: <why>; <consequence>").
    void failed(const std::string& what, const std::string& why, const char* consequence);
    // With storageMutex_ held: where the database is.
    std::filesystem::path path() const;
    void checkpoint();

    LogQueue queue_{kQueueCapacity};
    const bool echo_;

    std::mutex storageMutex_;
    std::optional<std::filesystem::path> pathOverride_;
    std::unique_ptr<LogDatabase> database_;
    std::int64_t insertedSincePrune_ = 0;

    // Entries not in the database yet, in logged order, and how many older
    // ones were dropped for room.
    std::deque<LogEntry> waiting_;
    std::uint64_t waitingDropped_ = 0;
    // The current outage: since when, why (empty: none), and when to try again.
    std::optional<std::chrono::steady_clock::time_point> failingSince_;
    std::string problem_;
    std::chrono::steady_clock::time_point retryAt_{};
};

}  // namespace chronicle::detail
