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

LogEntry chronicleNote(std::string text) {
    LogEntry entry;
    entry.identifier = orbis::makeUUIDString();
    entry.date = orbis::Clock::current().now();
    entry.level = LogLevel::error;
    entry.module = "chronicle";
    entry.text = std::move(text);
    entry.thread = currentThreadDescription();
    return entry;
}

LogEntry droppedEntriesNote(std::uint64_t count, const std::string& why) {
    return chronicleNote("Dropped " + std::to_string(count) + " log entries: " + why);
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
    storeWaiting(true);
    checkpoint();
}

void LogStore::flushAtExit() {
    if (!queue_.waitUntilWritten(kExitFlushLimit)) return;
    std::lock_guard lock(storageMutex_);
    storeWaiting(true);
    checkpoint();
}

void LogStore::checkpoint() {
    if (!database_ || !waiting_.empty()) return;
    try {
        database_->checkpoint();
    } catch (const LogDatabaseError&) {
        // The entries are committed; only the single-file form waits for a later checkpoint.
    }
}

std::filesystem::path LogStore::databasePath() {
    std::lock_guard lock(storageMutex_);
    return path();
}

std::filesystem::path LogStore::path() const {
    return pathOverride_ ? *pathOverride_ : orbis::paths::logs() / "logs.sqlite";
}

void LogStore::setDatabasePath(std::optional<std::filesystem::path> path) {
    flush();
    std::lock_guard lock(storageMutex_);
    database_.reset();
    waiting_.clear();
    waitingDropped_ = 0;
    failingSince_.reset();
    problem_.clear();
    retryAt_ = {};
    insertedSincePrune_ = 0;
    pathOverride_ = std::move(path);
}

void LogStore::read(const std::function<void(LogEntry&&)>& visit) {
    std::lock_guard lock(storageMutex_);
    if (open()) {
        try {
            database_->read(visit);
        } catch (const LogDatabaseError& error) {
            if (!error.isDamage()) throw;
            // What it held up to the damage was shown; what waits goes to a new one.
            setAside(error.what());
            storeWaiting(true);
            if (database_) database_->read(visit);
        }
    }
    for (const LogEntry& entry : waiting_) visit(LogEntry(entry));
}

void LogStore::runWriter() {
    pthread_setname_np(pthread_self(), "chronicle");
    for (;;) {
        std::optional<std::chrono::milliseconds> retry;
        {
            std::lock_guard lock(storageMutex_);
            if (!waiting_.empty()) retry = kRetryInterval;
        }
        LogQueue::Batch batch = queue_.take(retry);
        try {
            write(batch);
        } catch (...) {
            // Out of memory while writing: these entries are lost, the writer goes on.
        }
        queue_.markWritten(batch.through);
    }
}

void LogStore::write(LogQueue::Batch& batch) {
    if (batch.dropped > 0) batch.entries.push_front(droppedEntriesNote(batch.dropped, "the log writer fell behind"));
    // The one door into the log: whatever a caller logged, no secret is kept whole.
    for (LogEntry& entry : batch.entries) redactSecrets(entry);
    if (echo_) {
        for (const LogEntry& entry : batch.entries) std::fputs(consoleLine(entry).c_str(), stderr);
        std::fflush(stderr);
    }

    std::lock_guard lock(storageMutex_);
    for (LogEntry& entry : batch.entries) waiting_.push_back(std::move(entry));
    storeWaiting(false);
    // Only what the database could not take waits, and only the newest of it.
    if (waiting_.size() > kMemoryCapacity) {
        waitingDropped_ += waiting_.size() - kMemoryCapacity;
        waiting_.erase(waiting_.begin(),
                       waiting_.begin() + static_cast<std::ptrdiff_t>(waiting_.size() - kMemoryCapacity));
    }
}

void LogStore::storeWaiting(bool now, bool retriedAfterDamage) {
    if (waiting_.empty()) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && failingSince_ && time < retryAt_) return;
    if (!open()) {
        retryAt_ = time + kRetryInterval;
        return;
    }
    // Notes of the outage around the entries that waited, taken off again when the write fails.
    const std::size_t waited = waiting_.size();
    const bool dropped = waitingDropped_ > 0;
    const bool recovering = failingSince_.has_value();
    if (dropped)
        waiting_.push_front(
            droppedEntriesNote(waitingDropped_, "the log database could not take them (" + problem_ + ")"));
    if (recovering) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time - *failingSince_).count();
        waiting_.push_back(chronicleNote("The log database could not be written for " + std::to_string(seconds) +
                                         " s (" + problem_ + "); the " + std::to_string(waited) +
                                         " entries that waited are written now"));
    }
    try {
        database_->insert(waiting_);
    } catch (const LogDatabaseError& error) {
        if (recovering) waiting_.pop_back();
        if (dropped) waiting_.pop_front();
        if (error.isDamage() && !retriedAfterDamage) {
            // A new database takes them at once.
            setAside(error.what());
            storeWaiting(true, true);
            return;
        }
        if (error.isDamage()) database_.reset();
        retryAt_ = time + kRetryInterval;
        failed("cannot write the log database", error.what(),
               "keeping the newest entries waiting until it can be written");
        return;
    }
    insertedSincePrune_ += static_cast<std::int64_t>(waiting_.size());
    waiting_.clear();
    if (recovering) {
        std::fprintf(stderr, "chronicle: the log database is written again (%zu entries waited)\n", waited);
        std::fflush(stderr);
    }
    failingSince_.reset();
    problem_.clear();
    waitingDropped_ = 0;
    if (insertedSincePrune_ >= kPruneEvery) {
        insertedSincePrune_ = 0;
        try {
            database_->prune(kDatabaseCapacity);
        } catch (const LogDatabaseError&) {
            // Retried after the next batches.
        }
    }
}

bool LogStore::open() {
    if (database_) return true;
    std::filesystem::path file;
    for (bool setAsideOnce = false;; setAsideOnce = true) {
        try {
            file = path();
            database_ = std::make_unique<LogDatabase>(file);
            return true;
        } catch (const LogDatabaseError& error) {
            if (error.isDamage() && !setAsideOnce) {
                setAside(error.what());
                continue;
            }
            failed("cannot open the log database " + file.string(), error.what(), "keeping the log in memory");
            return false;
        } catch (const std::exception& error) {
            failed("cannot open the log database " + file.string(), error.what(), "keeping the log in memory");
            return false;
        }
    }
}

void LogStore::setAside(const std::string& why) {
    database_.reset();
    const std::filesystem::path file = path();
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    const std::filesystem::path aside = exists ? orbis::paths::moveAside(file, ".damaged", kDamagedKept) : file;
    const std::string text =
        "The log database " + file.string() + " is damaged (" + why + "); " +
        (exists ? "it was set aside as " + aside.filename().string() + " and a new one is made" : "a new one is made");
    std::fprintf(stderr, "chronicle: %s\n", text.c_str());
    std::fflush(stderr);
    waiting_.push_back(chronicleNote(text));
}

void LogStore::failed(const std::string& what, const std::string& why, const char* consequence) {
    if (!failingSince_) {
        failingSince_ = std::chrono::steady_clock::now();
        std::fprintf(stderr, "chronicle: %s: %s; %s\n", what.c_str(), why.c_str(), consequence);
        std::fflush(stderr);
    }
    problem_ = why;  // for the notes written once the outage ends
}

}  // namespace chronicle::detail
