#include "LogStore.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Chronicle/Redaction.hpp"
#include "EntryContext.hpp"
#include "LogFormat.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"

namespace chronicle::detail {
namespace {

constexpr std::int64_t kPruneEvery = 10'000;
constexpr std::chrono::seconds kExitFlushLimit{3};

bool echoRequested() {
    const char* value = std::getenv("VITRINE_LOG_STDERR");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

LogEntry droppedEntriesNote(std::uint64_t count) {
    LogEntry entry;
    entry.identifier = orbis::makeUUIDString();
    entry.date = orbis::Clock::current().now();
    entry.level = LogLevel::error;
    entry.module = "chronicle";
    entry.text = "Dropped " + std::to_string(count) + " log entries: the log writer fell behind";
    entry.thread = currentThreadDescription();
    return entry;
}

}  // namespace

LogStore& LogStore::shared() {
    static LogStore* const store = [] {
        auto* made = new LogStore();
        std::atexit([] { LogStore::shared().flushAtExit(); });
        return made;
    }();
    return *store;
}

LogStore::LogStore() : echo_(echoRequested()) {
    std::thread([this] { runWriter(); }).detach();
}

void LogStore::flush() {
    queue_.waitUntilWritten();
    std::lock_guard lock(storageMutex_);
    if (mode_ == Mode::database) {
        try {
            database_->checkpoint();
        } catch (const LogDatabaseError&) {
            // The entries are committed; only the single-file form waits for a later checkpoint.
        }
    }
}

void LogStore::flushAtExit() {
    if (!queue_.waitUntilWritten(kExitFlushLimit)) return;
    std::lock_guard lock(storageMutex_);
    if (mode_ == Mode::database) {
        try {
            database_->checkpoint();
        } catch (const LogDatabaseError&) {
        }
    }
}

std::filesystem::path LogStore::databasePath() {
    std::lock_guard lock(storageMutex_);
    return pathOverride_ ? *pathOverride_ : orbis::paths::logs() / "logs.sqlite";
}

void LogStore::setDatabasePath(std::optional<std::filesystem::path> path) {
    flush();
    std::lock_guard lock(storageMutex_);
    database_.reset();
    memory_.clear();
    mode_ = Mode::unopened;
    insertedSincePrune_ = 0;
    pathOverride_ = std::move(path);
}

void LogStore::read(const std::function<void(LogEntry&&)>& visit) {
    std::lock_guard lock(storageMutex_);
    prepareStorage();
    if (mode_ == Mode::database) {
        database_->read(visit);
        return;
    }
    for (const LogEntry& entry : memory_) visit(LogEntry(entry));
}

void LogStore::runWriter() {
    pthread_setname_np(pthread_self(), "chronicle");
    for (;;) {
        LogQueue::Batch batch = queue_.take();
        try {
            write(batch);
        } catch (...) {
            // Out of memory while writing: these entries are lost, the writer goes on.
        }
        queue_.markWritten(batch.through);
    }
}

void LogStore::write(LogQueue::Batch& batch) {
    if (batch.dropped > 0) batch.entries.push_front(droppedEntriesNote(batch.dropped));
    // The one door into the log: whatever a caller logged, no secret is kept whole.
    for (LogEntry& entry : batch.entries) redactSecrets(entry);
    if (echo_) {
        for (const LogEntry& entry : batch.entries) std::fputs(consoleLine(entry).c_str(), stderr);
        std::fflush(stderr);
    }

    std::lock_guard lock(storageMutex_);
    prepareStorage();
    if (mode_ == Mode::database) {
        try {
            database_->insert(batch.entries);
            insertedSincePrune_ += static_cast<std::int64_t>(batch.entries.size());
        } catch (const LogDatabaseError& error) {
            useMemory(std::string("cannot write the log database: ") + error.what());
        }
        if (mode_ == Mode::database && insertedSincePrune_ >= kPruneEvery) {
            insertedSincePrune_ = 0;
            try {
                database_->prune(kDatabaseCapacity);
            } catch (const LogDatabaseError&) {
                // Retried after the next batches.
            }
        }
    }
    if (mode_ == Mode::memory) keepInMemory(batch.entries);
}

void LogStore::prepareStorage() {
    if (mode_ != Mode::unopened) return;
    std::filesystem::path path;
    try {
        path = pathOverride_ ? *pathOverride_ : orbis::paths::logs() / "logs.sqlite";
        database_ = std::make_unique<LogDatabase>(path);
        mode_ = Mode::database;
    } catch (const std::exception& error) {
        useMemory("cannot open the log database " + path.string() + ": " + error.what());
    }
}

void LogStore::useMemory(const std::string& problem) {
    std::fprintf(stderr, "chronicle: %s; keeping the log in memory\n", problem.c_str());
    std::fflush(stderr);
    database_.reset();
    mode_ = Mode::memory;
}

void LogStore::keepInMemory(std::deque<LogEntry>& entries) {
    for (LogEntry& entry : entries) memory_.push_back(std::move(entry));
    while (memory_.size() > kMemoryCapacity) memory_.pop_front();
}

}  // namespace chronicle::detail
