#pragma once
// The process's one log: the queue, the background writer and where entries
// end up (the log database, or a bounded memory log when the database cannot
// be used). Made on first use and never destroyed, so loggers keep working
// during static destruction; at normal exit everything queued is flushed.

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
    // Entries the memory log keeps when the database is unusable.
    static constexpr std::size_t kMemoryCapacity = 10'000;
    // Entries the database keeps; older ones are deleted as new ones arrive.
    static constexpr std::int64_t kDatabaseCapacity = 250'000;

    static LogStore& shared();

    void submit(LogEntry&& entry) { queue_.push(std::move(entry)); }
    // See Logger::flush.
    void flush();
    // Like flush, but gives up after the timeout (for process exit).
    void flushAtExit();

    std::filesystem::path databasePath();
    void setDatabasePath(std::optional<std::filesystem::path> path);

    // Every stored entry in logged order; call flush() first.
    void read(const std::function<void(LogEntry&&)>& visit);

private:
    enum class Mode { unopened, database, memory };

    LogStore();
    void runWriter();
    void write(LogQueue::Batch& batch);
    // With storageMutex_ held: opens the database when not yet tried.
    void prepareStorage();
    void useMemory(const std::string& problem);
    void keepInMemory(std::deque<LogEntry>& entries);

    LogQueue queue_{kQueueCapacity};
    const bool echo_;

    std::mutex storageMutex_;
    Mode mode_ = Mode::unopened;
    std::optional<std::filesystem::path> pathOverride_;
    std::unique_ptr<LogDatabase> database_;
    std::deque<LogEntry> memory_;
    std::int64_t insertedSincePrune_ = 0;
};

}  // namespace chronicle::detail
