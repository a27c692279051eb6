#include "LogStore.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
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
// The most the writer takes from the queue at once, in bytes (entryBytes).
constexpr std::size_t kBatchBytes = 4 << 20;
// After this many bytes went through the writer, free memory goes back to
// the system once the queue is empty.
constexpr std::size_t kGiveBackAfterBytes = 16 << 20;

// The heap's free pages go back to the system: the entries of a burst, all
// freed by now, would otherwise keep their memory for the process's life.
void giveBackFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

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

// What tells whether a name could be moved in a folder now and not before:
// the folder's identity, mode, owner and times, and its file system's flags
// and free room.
std::string folderState(const std::filesystem::path& folder) {
    std::string state;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        for (auto value : {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
                           static_cast<long long>(info.st_mode), static_cast<long long>(info.st_uid),
                           static_cast<long long>(info.st_gid), static_cast<long long>(info.st_mtim.tv_sec),
                           static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
                           static_cast<long long>(info.st_ctim.tv_nsec)})
            state += std::to_string(value) + " ";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0)
        for (auto value : {disk.f_flag, disk.f_bavail, disk.f_favail}) state += std::to_string(value) + " ";
    return state;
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
    keepWaitingOnStandardError();
}

void LogStore::keepWaitingOnStandardError() {
    // Echoed already when asked.
    if (waiting_.empty() || echo_) return;
    std::fprintf(stderr, "chronicle: %zu log entries could not be stored (%s); they follow\n", waiting_.size(),
                 problem_.c_str());
    for (const LogEntry& entry : waiting_) std::fputs(consoleLine(entry).c_str(), stderr);
    std::fflush(stderr);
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
    waitingBytes_ = 0;
    waitingDropped_ = 0;
    queueDropped_ = 0;
    writtenInOutage_ = 0;
    failingSince_.reset();
    problem_.clear();
    retryAt_ = {};
    insertedSincePrune_ = 0;
    damaged_.reset();
    salvageFrom_.reset();
    salvagedThrough_ = 0;
    checkDue_ = false;
    loggedSinceCheck_ = 0;
    pathOverride_ = std::move(path);
}

void LogStore::read(const std::function<void(LogEntry&&)>& visit) {
    std::lock_guard lock(storageMutex_);
    // The id of the last entry shown; entries copied from a damaged database keep theirs.
    std::int64_t shown = 0;
    open();
    if (database_) {
        try {
            database_->read(visit, shown);
        } catch (const LogDatabaseError& error) {
            if (!error.isDamage()) throw;
            // What it held up to the damage was shown; what can still be read
            // of the rest is copied to a new one, and what waits follows it.
            setAside(error.what());
            storeWaiting(true);
            if (database_) {
                std::int64_t after = std::min(shown, salvagedThrough_);
                database_->read(visit, after);
                shown = std::max(shown, after);
            }
        }
    }
    // What is not copied yet is read where it is.
    if (salvageFrom_) {
        LogDatabase::readDamaged(*salvageFrom_, std::max(shown, salvagedThrough_), visit);
    } else if (damaged_) {
        LogDatabase::readDamaged(path(), shown, visit);
    }
    for (const LogEntry& entry : waiting_) visit(LogEntry(entry));
}

void LogStore::runWriter() {
    pthread_setname_np(pthread_self(), "chronicle");
    std::size_t passed = 0;  // bytes taken since free memory was last given back
    for (;;) {
        std::optional<std::chrono::milliseconds> retry;
        {
            std::lock_guard lock(storageMutex_);
            if (!waiting_.empty() || waitingDropped_ > 0 || queueDropped_ > 0) retry = kRetryInterval;
        }
        LogQueue::Batch batch = queue_.take(retry, kBatchBytes);
        try {
            write(batch);
        } catch (...) {
            // Out of memory while writing: these entries are lost, the writer goes on.
        }
        const std::uint64_t through = batch.through;
        const bool more = batch.more;
        passed += batch.bytes;
        batch = {};
        // Before a flush waiting for these returns.
        if (!more && passed >= kGiveBackAfterBytes) {
            passed = 0;
            giveBackFreeMemory();
        }
        queue_.markWritten(through);
    }
}

void LogStore::write(LogQueue::Batch& batch) {
    // The one door into the log: whatever a caller logged, no secret is kept whole.
    for (LogEntry& entry : batch.entries) redactSecrets(entry);
    if (echo_) {
        for (const LogEntry& entry : batch.entries) std::fputs(consoleLine(entry).c_str(), stderr);
        std::fflush(stderr);
    }

    std::lock_guard lock(storageMutex_);
    queueDropped_ += batch.dropped;
    for (LogEntry& entry : batch.entries) {
        waitingBytes_ += entryBytes(entry);
        waiting_.push_back(std::move(entry));
    }
    storeWaiting(false);
    checkWhenDue(batch.entries.size());
    trimWaiting();
}

void LogStore::trimWaiting() {
    // Only what the database could not take waits, and only the newest of it.
    while (!waiting_.empty() && (waiting_.size() > kMemoryCapacity || waitingBytes_ > kMemoryBytes)) {
        waitingBytes_ -= std::min(waitingBytes_, entryBytes(waiting_.front()));
        waiting_.pop_front();
        ++waitingDropped_;
    }
}

void LogStore::storeWaiting(bool now, bool retriedAfterDamage) {
    if (waiting_.empty() && waitingDropped_ == 0 && queueDropped_ == 0) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && failingSince_ && time < retryAt_) return;
    if (!open()) {
        retryAt_ = time + kRetryInterval;
        return;
    }
    // Notes of the outage around the entries that waited, taken off again
    // when they are not written. Before them, what was dropped: the count a
    // note gives is cleared once the note is written.
    std::deque<std::uint64_t*> counted;  // of the notes before the entries, in order
    if (queueDropped_ > 0) {
        waiting_.push_front(droppedEntriesNote(queueDropped_, "the log writer fell behind"));
        counted.push_front(&queueDropped_);
    }
    if (waitingDropped_ > 0) {
        waiting_.push_front(
            droppedEntriesNote(waitingDropped_, "the log database could not take them (" + problem_ + ")"));
        counted.push_front(&waitingDropped_);
    }
    const bool recovering = failingSince_.has_value();
    // Oldest first, `size` at a time: halved while the disk has no room for
    // them, so that what fits of the room that came back is used.
    std::size_t size = waiting_.size();
    bool cramped = false;
    bool wrote = false;
    while (!waiting_.empty()) {
        const std::size_t entries = std::min(size, waiting_.size());
        // After the last of them, how long the outage lasted.
        const bool closing = recovering && entries == waiting_.size();
        if (closing) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time - *failingSince_).count();
            const std::size_t waited = writtenInOutage_ + waiting_.size() - counted.size();
            waiting_.push_back(chronicleNote("The log database could not be written for " + std::to_string(seconds) +
                                             " s (" + problem_ + "); the " + std::to_string(waited) +
                                             " entries that waited are written now"));
        }
        const std::size_t count = entries + (closing ? 1 : 0);
        try {
            database_->insert(waiting_, count);
        } catch (const LogDatabaseError& error) {
            if (closing) waiting_.pop_back();
            if (error.isFull() && entries > 1) {
                size = entries / 2;
                cramped = true;
                continue;
            }
            for (; !counted.empty(); counted.pop_front()) waiting_.pop_front();
            if (wrote) {
                waitingBytes_ = 0;
                for (const LogEntry& entry : waiting_) waitingBytes_ += entryBytes(entry);
            }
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
        wrote = true;
        const std::size_t notes = std::min(counted.size(), count);
        for (std::size_t i = 0; i < notes; ++i, counted.pop_front()) *counted.front() = 0;
        if (failingSince_) writtenInOutage_ += count - notes - (closing ? 1 : 0);
        insertedSincePrune_ += static_cast<std::int64_t>(count);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        if (cramped && !waiting_.empty()) {
            // The room the WAL took goes back before the next.
            try {
                database_->checkpoint();
            } catch (const LogDatabaseError&) {
                // Then the next finds less room.
            }
        }
    }
    // Its memory goes back too.
    std::deque<LogEntry>().swap(waiting_);
    waitingBytes_ = 0;
    if (recovering) {
        std::fprintf(stderr, "chronicle: the log database is written again (%zu entries waited)\n", writtenInOutage_);
        std::fflush(stderr);
    }
    failingSince_.reset();
    problem_.clear();
    writtenInOutage_ = 0;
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
    if (!database_) {
        // A damaged file that could not be set aside is tried again once its folder changed.
        if (damaged_ && (folderState(path().parent_path()) == damaged_->folder || !setAside(damaged_->why)))
            return false;
        std::filesystem::path file;
        for (bool setAsideOnce = false; !database_; setAsideOnce = true) {
            try {
                file = path();
                std::error_code error;
                const bool existed = std::filesystem::exists(file, error);
                database_ = std::make_unique<LogDatabase>(file);
                checkDue_ = existed;
            } catch (const LogDatabaseError& error) {
                if (error.isDamage() && !setAsideOnce) {
                    if (!setAside(error.what())) return false;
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
    if (!salvageFrom_) return true;
    try {
        database_->salvage(*salvageFrom_, salvagedThrough_);
    } catch (const LogDatabaseError& error) {
        // Damage of the new one is found by its writes.
        if (error.isDamage()) {
            salvageFrom_.reset();
            return true;
        }
        failed("cannot write the log database", error.what(),
               "keeping the newest entries waiting until it can be written");
        return false;
    }
    salvageFrom_.reset();
    return true;
}

bool LogStore::setAside(const std::string& why) {
    database_.reset();
    checkDue_ = false;
    const std::filesystem::path file = path();
    std::error_code error;
    std::string text = "The log database " + file.string() + " is damaged (" + why + "); ";
    if (!std::filesystem::exists(file, error)) {
        text += "a new one is made";
    } else if (const orbis::paths::MovedAside aside = orbis::paths::moveAside(file, ".damaged", kDamagedKept)) {
        text += "it was set aside as " + aside.file.filename().string() + " and a new one is made";
        salvageFrom_ = aside.file;
        salvagedThrough_ = 0;
    } else {
        const bool said = damaged_.has_value();
        damaged_ = Damaged{why, folderState(file.parent_path())};
        if (said) return false;
        if (!failingSince_) failingSince_ = std::chrono::steady_clock::now();
        problem_ = "it is damaged and could not be set aside: " + aside.error.message();
        text += "it could not be set aside: " + aside.error.message() + "; keeping the log in memory";
        std::fprintf(stderr, "chronicle: %s\n", text.c_str());
        std::fflush(stderr);
        waiting_.push_back(chronicleNote(text));
        return false;
    }
    damaged_.reset();
    std::fprintf(stderr, "chronicle: %s\n", text.c_str());
    std::fflush(stderr);
    waiting_.push_back(chronicleNote(text));
    return true;
}

void LogStore::checkWhenDue(std::size_t logged) {
    loggedSinceCheck_ += logged;
    if (!database_ || (!checkDue_ && loggedSinceCheck_ < kCheckEvery)) return;
    checkDue_ = false;
    loggedSinceCheck_ = 0;
    try {
        database_->check();
    } catch (const LogDatabaseError& error) {
        // Anything but damage: checked again later.
        if (!error.isDamage()) return;
        setAside(error.what());
        storeWaiting(true);
    }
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
